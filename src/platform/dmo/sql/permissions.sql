-- Permission rows of one object ({#id} > 0) or of the database ({#id} = 0).
SELECT u.name AS Grantee,
       p.action AS Action,
       p.protecttype AS ProtectType,
       o.name AS ObjectName,
       ou.name AS ObjectOwner,
       RTRIM(o.xtype) AS XType
FROM {db}.dbo.sysprotects p
INNER JOIN {db}.dbo.sysusers u ON u.uid = p.uid
LEFT JOIN {db}.dbo.sysobjects o ON o.id = p.id
LEFT JOIN {db}.dbo.sysusers ou ON ou.uid = o.uid
WHERE p.id = {#id}
ORDER BY u.name, p.action
