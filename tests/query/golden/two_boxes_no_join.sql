SELECT [dbo].[Orders].[OrderID]
, [dbo].[Customers].[CompanyName]
 FROM [dbo].[Orders], [dbo].[Customers]