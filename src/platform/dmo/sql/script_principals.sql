-- Users and roles of the current database with their logins and the roles
-- each belongs to (one row per membership; RoleName NULL for none).
SELECT u.uid AS ID,
       u.name AS Name,
       l.loginname AS Login,
       u.issqlrole AS IsRole,
       u.isapprole AS AppRole,
       u.hasdbaccess AS HasDbAccess,
       u.isaliased AS IsAliased,
       g.name AS RoleName
FROM dbo.sysusers u
LEFT JOIN master.dbo.syslogins l ON l.sid = u.sid
LEFT JOIN dbo.sysmembers m ON m.memberuid = u.uid
LEFT JOIN dbo.sysusers g ON g.uid = m.groupuid
ORDER BY u.name, g.name
