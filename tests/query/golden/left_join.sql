SELECT [dbo].[Orders].[OrderID]
, [dbo].[Customers].[CompanyName]
 FROM [dbo].[Orders] LEFT OUTER JOIN [dbo].[Customers] ON [dbo].[Orders].[CustomerID] = [dbo].[Customers].[CustomerID]
 WHERE ([dbo].[Customers].[Country] = 'Italy')