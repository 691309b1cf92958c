-- The user a login is aliased to in a database (an old-style alias).
SELECT t.name AS Name
FROM {db}.dbo.sysusers a
INNER JOIN master.dbo.syslogins l ON l.sid = a.sid
INNER JOIN {db}.dbo.sysusers t ON t.uid = a.altuid
WHERE l.name = {'login'} AND a.isaliased = 1
