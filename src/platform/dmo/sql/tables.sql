-- User and system tables of one database with their row count and
-- filegroup, read in one go (HasStorage 0: a virtual system table).
SELECT o.name AS Name,
       u.name AS Owner,
       o.id AS ID,
       RTRIM(o.xtype) AS XType,
       o.crdate AS CreateDate,
       CASE WHEN o.xtype = 'S' OR (o.category & 2) = 2 THEN 1 ELSE 0 END AS SystemObject,
       CASE WHEN i.id IS NULL THEN 0 ELSE 1 END AS HasStorage,
       i.rows AS Rows,
       g.groupname AS FileGroup
FROM {db}.dbo.sysobjects o
INNER JOIN {db}.dbo.sysusers u ON u.uid = o.uid
LEFT JOIN {db}.dbo.sysindexes i ON i.id = o.id AND i.indid < 2
LEFT JOIN {db}.dbo.sysfilegroups g ON g.groupid = i.groupid
WHERE o.xtype IN ('U', 'S')
ORDER BY o.name, u.name
