/****** Object:  Login [HOST\ventes]    Script Date: 2024-05-06 07:08:09 ******/
IF EXISTS (SELECT * FROM master.dbo.syslogins WHERE loginname = N'HOST\ventes')
EXEC master.dbo.sp_revokelogin N'HOST\ventes'
GO
IF NOT EXISTS (SELECT * FROM master.dbo.syslogins WHERE loginname = N'HOST\ventes')
BEGIN
	DECLARE @database sysname, @language sysname
	SET @database = N'master'
	IF DB_ID(@database) IS NULL
		SET @database = N'master'
	SET @language = NULL
	EXEC master.dbo.sp_denylogin N'HOST\ventes'
	EXEC master.dbo.sp_defaultdb N'HOST\ventes', @database
	IF @language IS NOT NULL
		EXEC master.dbo.sp_defaultlanguage N'HOST\ventes', @language
END
GO
