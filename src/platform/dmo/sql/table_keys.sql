-- PRIMARY KEY, UNIQUE and FOREIGN KEY constraints of one table, with the
-- index behind each of the first two and the table each foreign key refers
-- to. Runs in the table's database.
SELECT o.name AS Name,
       o.id AS ID,
       CASE RTRIM(o.xtype) WHEN 'PK' THEN 1 WHEN 'UQ' THEN 2 ELSE 3 END AS Type,
       i.indid AS IndId,
       CASE WHEN (i.status & 16) = 16 THEN 1 ELSE 0 END AS Clustered,
       i.OrigFillFactor AS FillFactor,
       g.groupname AS FileGroup,
       ro.name AS RefName,
       ru.name AS RefOwner,
       OBJECTPROPERTY(o.id, 'CnstIsDisabled') AS Disabled,
       OBJECTPROPERTY(o.id, 'CnstIsNotRepl') AS NotForReplication
FROM dbo.sysobjects o
LEFT JOIN dbo.sysindexes i ON i.id = o.parent_obj AND i.name = o.name
LEFT JOIN dbo.sysfilegroups g ON g.groupid = i.groupid
LEFT JOIN dbo.sysreferences r ON r.constid = o.id
LEFT JOIN dbo.sysobjects ro ON ro.id = r.rkeyid
LEFT JOIN dbo.sysusers ru ON ru.uid = ro.uid
WHERE o.parent_obj = {#id} AND o.xtype IN ('PK', 'UQ', 'F')
ORDER BY o.name
