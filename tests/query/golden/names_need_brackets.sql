SELECT [my.owner].[Order Details].[Unit Price] AS [Price]]x]
, [dbo].[we]]ird].[from]
 FROM [my.owner].[Order Details] INNER JOIN [dbo].[we]]ird] ON [my.owner].[Order Details].[Order]]ID] = [dbo].[we]]ird].[select]
 WHERE ([my.owner].[Order Details].[Unit Price] > 0)