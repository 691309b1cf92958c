-- Both sides of the foreign keys of the current database ({#all} 1) or of
-- table {#id}, in key order, with the table each one refers to.
SELECT f.constid AS KeyID,
       c.name AS ColumnName,
       rc.name AS RefColumnName,
       ro.name AS RefName,
       ru.name AS RefOwner
FROM dbo.sysforeignkeys f
INNER JOIN dbo.syscolumns c ON c.id = f.fkeyid AND c.colid = f.fkey
INNER JOIN dbo.syscolumns rc ON rc.id = f.rkeyid AND rc.colid = f.rkey
INNER JOIN dbo.sysobjects ro ON ro.id = f.rkeyid
INNER JOIN dbo.sysusers ru ON ru.uid = ro.uid
WHERE {#all} = 1 OR f.fkeyid = {#id}
ORDER BY f.constid, f.keyno
