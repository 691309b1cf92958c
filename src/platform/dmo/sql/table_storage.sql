-- Row count and filegroup of a table (no row for a virtual system table).
SELECT i.rows AS Rows, g.groupname AS FileGroup
FROM {db}.dbo.sysindexes i
LEFT JOIN {db}.dbo.sysfilegroups g ON g.groupid = i.groupid
WHERE i.id = {#id} AND i.indid < 2
