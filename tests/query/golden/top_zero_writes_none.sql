SELECT [dbo].[Orders].[ShipCity]
 FROM [dbo].[Orders]