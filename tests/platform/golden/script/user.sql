/****** Object:  User [clerk]    Script Date: 2024-05-06 07:08:09 ******/
IF EXISTS (SELECT * FROM dbo.sysusers WHERE name = N'clerk' AND uid < 16382)
EXEC sp_revokedbaccess N'clerk'
GO
IF NOT EXISTS (SELECT * FROM dbo.sysusers WHERE name = N'clerk' AND uid < 16382)
EXEC sp_grantdbaccess N'script clerk', N'clerk'
GO
GRANT CREATE TABLE, CREATE VIEW TO [clerk]
DENY CREATE PROCEDURE TO [clerk]
GO
