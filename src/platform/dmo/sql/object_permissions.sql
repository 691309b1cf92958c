-- Every object permission of a database; a column-level row repeats once per
-- column of its object (the bitmap in Columns says which of them it holds).
SELECT p.id AS ObjectID,
       u.name AS Grantee,
       p.action AS Action,
       p.protecttype AS ProtectType,
       p.columns AS Columns,
       o.name AS ObjectName,
       ou.name AS ObjectOwner,
       RTRIM(o.xtype) AS XType,
       c.colid AS ColId,
       c.name AS ColumnName
FROM {db}.dbo.sysprotects p
INNER JOIN {db}.dbo.sysusers u ON u.uid = p.uid
INNER JOIN {db}.dbo.sysobjects o ON o.id = p.id
LEFT JOIN {db}.dbo.sysusers ou ON ou.uid = o.uid
LEFT JOIN {db}.dbo.syscolumns c ON c.id = p.id AND p.columns IS NOT NULL AND p.action IN (193, 197, 26)
WHERE p.id <> 0
ORDER BY ou.name, o.name, u.name, p.action, p.protecttype, c.colid
