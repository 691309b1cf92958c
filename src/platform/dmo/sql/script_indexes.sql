-- Storage and indexes of the user tables of the current database ({#all} 1)
-- or of table {#id}: one row per index key column; indid 0 or 1 carries the
-- table's filegroup, 255 that of its text and image data.
SELECT i.id AS TableID,
       i.indid AS IndId,
       i.name AS Name,
       i.status AS Status,
       i.OrigFillFactor AS FillFactor,
       g.groupname AS FileGroup,
       c.name AS ColumnName
FROM dbo.sysindexes i
INNER JOIN dbo.sysobjects o ON o.id = i.id
LEFT JOIN dbo.sysfilegroups g ON g.groupid = i.groupid
LEFT JOIN dbo.sysindexkeys k ON k.id = i.id AND k.indid = i.indid
LEFT JOIN dbo.syscolumns c ON c.id = k.id AND c.colid = k.colid
WHERE o.xtype = 'U' AND ({#all} = 1 OR i.id = {#id})
ORDER BY i.id, i.indid, k.keyno
