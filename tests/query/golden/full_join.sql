SELECT [dbo].[Orders].[OrderID]
, [dbo].[Customers].[CompanyName]
 FROM [dbo].[Orders] FULL OUTER JOIN [dbo].[Customers] ON [dbo].[Orders].[CustomerID] = [dbo].[Customers].[CustomerID]