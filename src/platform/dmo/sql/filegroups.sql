-- Filegroups of a database.
SELECT g.groupid AS ID, g.groupname AS Name, g.status AS Status
FROM {db}.dbo.sysfilegroups g
ORDER BY g.groupid
