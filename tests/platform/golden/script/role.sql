/****** Object:  Role [Lecteurs [ro]]]    Script Date: 2024-05-06 07:08:09 ******/
IF EXISTS (SELECT * FROM dbo.sysusers WHERE name = N'Lecteurs [ro]' AND issqlrole = 1)
EXEC sp_droprole N'Lecteurs [ro]'
GO
IF NOT EXISTS (SELECT * FROM dbo.sysusers WHERE name = N'Lecteurs [ro]' AND issqlrole = 1)
EXEC sp_addrole N'Lecteurs [ro]'
GO
