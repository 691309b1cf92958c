-- The user name of a login in a database (none when it has no access).
SELECT u.name AS Name
FROM {db}.dbo.sysusers u
INNER JOIN master.dbo.syslogins l ON l.sid = u.sid
WHERE l.name = {'login'} AND u.issqlrole = 0 AND u.isapprole = 0 AND u.hasdbaccess = 1 AND u.isaliased = 0
