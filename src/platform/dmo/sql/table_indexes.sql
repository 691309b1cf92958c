-- Indexes of one table; statistics (64) and automatic statistics (8388608)
-- are not indexes.
SELECT i.name AS Name,
       i.indid AS IndId,
       i.status AS Status,
       i.OrigFillFactor AS FillFactor,
       i.used AS Used,
       g.groupname AS FileGroup
FROM {db}.dbo.sysindexes i
LEFT JOIN {db}.dbo.sysfilegroups g ON g.groupid = i.groupid
WHERE i.id = {#id} AND i.indid BETWEEN 1 AND 254 AND (i.status & 8388672) = 0
ORDER BY i.indid
