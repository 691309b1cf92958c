SELECT DISTINCT TOP 10 [dbo].[Orders].[ShipCity]
 FROM [dbo].[Orders]