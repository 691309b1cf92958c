SELECT [dbo].[Customers].[CompanyName]
, [dbo].[Order Details].[Quantity]
 FROM [dbo].[Customers] INNER JOIN [dbo].[Orders] ON [dbo].[Customers].[CustomerID] = [dbo].[Orders].[CustomerID]
  RIGHT OUTER JOIN [dbo].[Order Details] ON [dbo].[Order Details].[OrderID] = [dbo].[Orders].[OrderID]