-- Users with access to the database, with their logins.
SELECT u.name AS Name,
       u.uid AS ID,
       l.name AS Login,
       u.isntname AS IsNTName
FROM {db}.dbo.sysusers u
LEFT JOIN master.dbo.syslogins l ON l.sid = u.sid
WHERE u.issqlrole = 0 AND u.isapprole = 0 AND u.hasdbaccess = 1
ORDER BY u.name
