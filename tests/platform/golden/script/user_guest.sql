/****** Object:  User [guest]    Script Date: 2024-05-06 07:08:09 ******/
IF EXISTS (SELECT * FROM dbo.sysusers WHERE name = N'guest' AND uid < 16382)
EXEC sp_revokedbaccess N'guest'
GO
IF NOT EXISTS (SELECT * FROM dbo.sysusers WHERE name = N'guest' AND hasdbaccess = 1)
EXEC sp_grantdbaccess N'guest'
GO
