-- Database roles and application roles.
SELECT r.name AS Name,
       r.uid AS ID,
       CASE WHEN r.uid = 0 OR r.uid BETWEEN 16384 AND 16399 THEN 1 ELSE 0 END AS IsFixedRole,
       r.isapprole AS AppRole
FROM {db}.dbo.sysusers r
WHERE r.issqlrole = 1 OR r.isapprole = 1
ORDER BY r.name
