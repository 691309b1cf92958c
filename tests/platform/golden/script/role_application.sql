/****** Object:  Application Role [Caisse]    Script Date: 2024-05-06 07:08:09 ******/
IF EXISTS (SELECT * FROM dbo.sysusers WHERE name = N'Caisse' AND isapprole = 1)
EXEC sp_dropapprole N'Caisse'
GO
IF NOT EXISTS (SELECT * FROM dbo.sysusers WHERE name = N'Caisse' AND isapprole = 1)
BEGIN
	DECLARE @password sysname
	-- The password cannot be read back: a random one is set; change it with sp_setapprolepassword.
	SET @password = CONVERT(sysname, NEWID())
	EXEC sp_addapprole N'Caisse', @password
END
GO
