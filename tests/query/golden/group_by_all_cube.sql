SELECT [dbo].[Orders].[ShipCountry], [dbo].[Orders].[ShipCity],  COUNT([dbo].[Orders].[OrderID]) AS [EXPR1]
 FROM [dbo].[Orders]
 GROUP BY  ALL [dbo].[Orders].[ShipCountry] 
, [dbo].[Orders].[ShipCity] 