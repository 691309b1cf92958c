SELECT [dbo].[Orders].*, [dbo].[Orders].[ShipCountry],  SUM([dbo].[Orders].[Freight]) AS [EXPR1],  COUNT(DISTINCT [dbo].[Orders].[ShipCity]) AS [Cities]
 FROM [dbo].[Orders]
 GROUP BY [dbo].[Orders].[ShipCountry] 
, [dbo].[Orders].[ShipVia]  WITH ROLLUP
 HAVING (SUM([dbo].[Orders].[Freight]) > 100)