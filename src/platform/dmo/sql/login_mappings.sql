-- The users of a login in one database, for EnumDatabaseMappings.
SELECT {'login'} AS LoginName, {'dbname'} AS DBName, u.name AS UserName
FROM {db}.dbo.sysusers u
INNER JOIN master.dbo.syslogins l ON l.sid = u.sid
WHERE l.name = {'login'} AND u.issqlrole = 0 AND u.isapprole = 0 AND u.hasdbaccess = 1
