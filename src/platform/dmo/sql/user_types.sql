-- User-defined data types with their base type and bindings.
SELECT t.name AS Name,
       u.name AS Owner,
       t.xusertype AS ID,
       b.name AS BaseType,
       t.length AS Length,
       t.length AS MaxSize,
       t.prec AS NumericPrecision,
       t.scale AS NumericScale,
       CASE WHEN (t.status & 8) = 8 OR t.allownulls = 1 THEN 1 ELSE 0 END AS AllowNulls,
       t.variable AS IsVariableLength,
       d.name AS [Default],
       du.name AS DefaultOwner,
       r.name AS [Rule],
       ru.name AS RuleOwner
FROM {db}.dbo.systypes t
INNER JOIN {db}.dbo.sysusers u ON u.uid = t.uid
LEFT JOIN {db}.dbo.systypes b ON b.xusertype = t.xtype
LEFT JOIN {db}.dbo.sysobjects d ON d.id = t.tdefault
LEFT JOIN {db}.dbo.sysusers du ON du.uid = d.uid
LEFT JOIN {db}.dbo.sysobjects r ON r.id = t.domain
LEFT JOIN {db}.dbo.sysusers ru ON ru.uid = r.uid
WHERE t.xusertype > 256
ORDER BY t.name
