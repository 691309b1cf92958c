-- Objects that depend on object {id} ({children} 1) or that it depends on
-- ({children} 0), through the dependency catalog and foreign keys. Only
-- direct dependencies are listed.
SELECT DISTINCT RTRIM(o.xtype) AS XType,
       o.name AS Name,
       u.name AS Owner
FROM {db}.dbo.sysobjects o
INNER JOIN {db}.dbo.sysusers u ON u.uid = o.uid
WHERE o.id <> {#id}
  AND (({#children} = 1 AND (o.id IN (SELECT d.id FROM {db}.dbo.sysdepends d WHERE d.depid = {#id})
                            OR o.id IN (SELECT r.fkeyid FROM {db}.dbo.sysreferences r WHERE r.rkeyid = {#id})))
    OR ({#children} = 0 AND (o.id IN (SELECT d.depid FROM {db}.dbo.sysdepends d WHERE d.id = {#id})
                            OR o.id IN (SELECT r.rkeyid FROM {db}.dbo.sysreferences r WHERE r.fkeyid = {#id}))))
ORDER BY o.name
