-- User-defined types bound to a rule ({'kind'} R) or a default (D).
SELECT t.name AS Name,
       u.name AS Owner
FROM {db}.dbo.systypes t
INNER JOIN {db}.dbo.sysusers u ON u.uid = t.uid
WHERE t.xusertype > 256
  AND ((N'R' = {'kind'} AND t.domain = {#id})
    OR (N'D' = {'kind'} AND t.tdefault = {#id}))
ORDER BY t.name
