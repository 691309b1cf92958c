-- Permission rows of the current database ({#all} 1) or of object {#id}
-- (0: the statement permissions). Columns is a bitmap over column ids,
-- bit 0 meaning every column.
SELECT p.id AS ObjectID,
       u.name AS Grantee,
       p.action AS Action,
       p.protecttype AS ProtectType,
       p.columns AS Columns
FROM dbo.sysprotects p
INNER JOIN dbo.sysusers u ON u.uid = p.uid
WHERE {#all} = 1 OR p.id = {#id}
ORDER BY p.id, u.name, p.protecttype, p.action
