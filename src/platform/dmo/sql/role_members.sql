-- The members of a role.
SELECT u.name AS Name
FROM {db}.dbo.sysmembers m
INNER JOIN {db}.dbo.sysusers g ON g.uid = m.groupuid
INNER JOIN {db}.dbo.sysusers u ON u.uid = m.memberuid
WHERE g.name = {'role'}
ORDER BY u.name
