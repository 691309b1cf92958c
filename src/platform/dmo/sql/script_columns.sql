-- Columns of tables and views and parameters of procedures in the current
-- database ({#all} 1), or of object {#id}, with types, identity and bindings.
-- A default whose object has a parent is a DEFAULT constraint; only a
-- uniqueidentifier (36) can be the ROWGUIDCOL.
SELECT c.id AS ObjectID,
       c.colid AS ID,
       c.name AS Name,
       t.name AS Datatype,
       b.name AS PhysicalDatatype,
       c.length AS Length,
       c.prec AS NumericPrecision,
       c.scale AS NumericScale,
       c.isnullable AS AllowNulls,
       CASE WHEN (c.status & 128) = 128 THEN 1 ELSE 0 END AS [Identity],
       CASE WHEN (c.status & 128) = 128
            THEN IDENT_SEED('[' + REPLACE(u.name, ']', ']]') + '].[' + REPLACE(o.name, ']', ']]') + ']') END AS IdentitySeed,
       CASE WHEN (c.status & 128) = 128
            THEN IDENT_INCR('[' + REPLACE(u.name, ']', ']]') + '].[' + REPLACE(o.name, ']', ']]') + ']') END AS IdentityIncrement,
       CASE WHEN (c.status & 128) = 128 THEN COLUMNPROPERTY(c.id, c.name, 'IsIdNotForRepl') END AS NotForRepl,
       CASE WHEN o.xtype = 'U' AND c.xtype = 36 THEN COLUMNPROPERTY(c.id, c.name, 'IsRowGuidCol') END AS IsRowGuidCol,
       c.iscomputed AS IsComputed,
       c.isoutparam AS IsOutput,
       d.name AS [Default],
       du.name AS DefaultOwner,
       d.parent_obj AS DefaultParent,
       r.name AS [Rule],
       ru.name AS RuleOwner
FROM dbo.syscolumns c
INNER JOIN dbo.sysobjects o ON o.id = c.id
INNER JOIN dbo.sysusers u ON u.uid = o.uid
LEFT JOIN dbo.systypes t ON t.xusertype = c.xusertype
LEFT JOIN dbo.systypes b ON b.xusertype = c.xtype
LEFT JOIN dbo.sysobjects d ON d.id = c.cdefault
LEFT JOIN dbo.sysusers du ON du.uid = d.uid
LEFT JOIN dbo.sysobjects r ON r.id = c.domain
LEFT JOIN dbo.sysusers ru ON ru.uid = r.uid
WHERE o.xtype IN ('U', 'V', 'P') AND ({#all} = 1 OR c.id = {#id})
ORDER BY c.id, c.colid
