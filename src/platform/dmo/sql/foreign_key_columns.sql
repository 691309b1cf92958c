-- Both sides of the FOREIGN KEY constraints of one table, in key order.
SELECT o.name AS KeyName,
       c.name AS Name,
       rc.name AS RefName
FROM {db}.dbo.sysobjects o
INNER JOIN {db}.dbo.sysforeignkeys f ON f.constid = o.id
INNER JOIN {db}.dbo.syscolumns c ON c.id = f.fkeyid AND c.colid = f.fkey
INNER JOIN {db}.dbo.syscolumns rc ON rc.id = f.rkeyid AND rc.colid = f.rkey
WHERE o.parent_obj = {#id} AND o.xtype = 'F'
ORDER BY o.name, f.keyno
