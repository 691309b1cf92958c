-- The key columns of every index of one table, in key order.
SELECT k.indid AS IndId,
       c.name AS Name
FROM {db}.dbo.sysindexkeys k
INNER JOIN {db}.dbo.syscolumns c ON c.id = k.id AND c.colid = k.colid
WHERE k.id = {#id}
ORDER BY k.indid, k.keyno
