SELECT [dbo].[Shipments].[ShippedOn]
 FROM [dbo].[Orders] INNER JOIN [dbo].[Shipments] ON [dbo].[Orders].[OrderID] = [dbo].[Shipments].[OrderID]
  AND [dbo].[Orders].[ShipVia] = [dbo].[Shipments].[CarrierID]