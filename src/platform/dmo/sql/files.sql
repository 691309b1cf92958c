-- Files of a database with their filegroups (groupid 0 = log).
SELECT f.fileid AS ID,
       f.groupid AS GroupID,
       g.groupname AS FileGroup,
       g.status AS GroupStatus,
       f.name AS Name,
       f.filename AS PhysicalName,
       f.size AS Pages,
       f.maxsize AS MaxPages,
       f.growth AS Growth,
       f.status AS Status
FROM {db}.dbo.sysfiles f
LEFT JOIN {db}.dbo.sysfilegroups g ON g.groupid = f.groupid
ORDER BY f.fileid
