-- Schema objects of one database whose type is in the comma list {'kinds'}
-- (",U,S," for tables). Defaults are only the stand-alone ones.
SELECT o.name AS Name,
       u.name AS Owner,
       o.id AS ID,
       RTRIM(o.xtype) AS XType,
       o.crdate AS CreateDate,
       CASE WHEN o.xtype = 'S' OR (o.category & 2) = 2 THEN 1 ELSE 0 END AS SystemObject
FROM {db}.dbo.sysobjects o
INNER JOIN {db}.dbo.sysusers u ON u.uid = o.uid
WHERE CHARINDEX(',' + RTRIM(o.xtype) + ',', {'kinds'}) > 0
  AND (RTRIM(o.xtype) <> 'D' OR o.parent_obj = 0)
ORDER BY o.name, u.name
