SELECT [dbo].[Orders].*, [dbo].[Orders].[OrderID], [dbo].[Orders].[ShipCity]
 FROM [dbo].[Orders]