SELECT [dbo].[Orders].[OrderID]
, [dbo].[Customers].[CompanyName]
 FROM [dbo].[Orders] INNER JOIN [dbo].[Customers] ON [dbo].[Orders].[CustomerID] = [dbo].[Customers].[CustomerID]