-- Table columns bound to a rule ({'kind'} R), a stand-alone default (D) or
-- of a user-defined type (T, {id} its xusertype), with their tables.
SELECT c.name AS Name,
       c.colid AS ID,
       o.name AS ParentName,
       u.name AS ParentOwner
FROM {db}.dbo.syscolumns c
INNER JOIN {db}.dbo.sysobjects o ON o.id = c.id
INNER JOIN {db}.dbo.sysusers u ON u.uid = o.uid
WHERE o.xtype = 'U'
  AND ((N'R' = {'kind'} AND c.domain = {#id})
    OR (N'D' = {'kind'} AND c.cdefault = {#id})
    OR (N'T' = {'kind'} AND c.xusertype = {#id}))
ORDER BY o.name, c.colid
