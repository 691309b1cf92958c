SELECT [dbo].[Orders].[OrderID]
, [dbo].[Products].[ProductName]
 FROM [dbo].[Orders] INNER JOIN [dbo].[Customers] ON [dbo].[Orders].[CustomerID] = [dbo].[Customers].[CustomerID]
 CROSS JOIN [dbo].[Products]