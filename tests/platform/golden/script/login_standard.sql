/****** Object:  Login [Ana 'Qu]]ote']    Script Date: 2024-05-06 07:08:09 ******/
IF EXISTS (SELECT * FROM master.dbo.syslogins WHERE loginname = N'Ana ''Qu]ote''')
EXEC master.dbo.sp_droplogin N'Ana ''Qu]ote'''
GO
IF NOT EXISTS (SELECT * FROM master.dbo.syslogins WHERE loginname = N'Ana ''Qu]ote''')
BEGIN
	DECLARE @database sysname, @language sysname
	SET @database = N'Ventes'
	IF DB_ID(@database) IS NULL
		SET @database = N'master'
	SET @language = N'Français'
	DECLARE @password sysname
	-- The password cannot be read back: a random one is set; change it with sp_password.
	SET @password = CONVERT(sysname, NEWID())
	EXEC master.dbo.sp_addlogin N'Ana ''Qu]ote''', @password, @database, @language, 0x5C0A3F2E9B8D4E1F
	EXEC master.dbo.sp_addsrvrolemember N'Ana ''Qu]ote''', N'dbcreator'
END
GO
