-- The roles a user or role belongs to.
SELECT g.name AS Name
FROM {db}.dbo.sysmembers m
INNER JOIN {db}.dbo.sysusers g ON g.uid = m.groupuid
INNER JOIN {db}.dbo.sysusers u ON u.uid = m.memberuid
WHERE u.name = {'member'}
ORDER BY g.name
