SELECT [dbo].[Customers].[CompanyName]
, [dbo].[Orders].[OrderDate]
 FROM [dbo].[Orders] RIGHT OUTER JOIN [dbo].[Customers] ON [dbo].[Orders].[CustomerID] = [dbo].[Customers].[CustomerID]