-- Objects of a database with their library type codes, user types included.
SELECT o.name AS Name,
       u.name AS Owner,
       CASE RTRIM(o.xtype) WHEN 'S' THEN 2 WHEN 'V' THEN 4 WHEN 'U' THEN 8 WHEN 'P' THEN 16
            WHEN 'X' THEN 16 WHEN 'D' THEN 64 WHEN 'R' THEN 128 WHEN 'TR' THEN 256 ELSE 0 END AS Type
FROM {db}.dbo.sysobjects o
INNER JOIN {db}.dbo.sysusers u ON u.uid = o.uid
WHERE RTRIM(o.xtype) IN ('S', 'V', 'U', 'P', 'X', 'R', 'TR') OR (RTRIM(o.xtype) = 'D' AND o.parent_obj = 0)
UNION ALL
SELECT t.name, u.name, 1
FROM {db}.dbo.systypes t
INNER JOIN {db}.dbo.sysusers u ON u.uid = t.uid
WHERE t.xusertype > 256
