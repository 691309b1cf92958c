-- Columns of a table or view, and parameters of a procedure, in order. Runs
-- in the object's database (COLUMNPROPERTY reads the current one); only a
-- uniqueidentifier column of a table can be the ROWGUIDCOL. A default whose
-- object belongs to the column's table is its DEFAULT constraint.
SELECT c.name AS Name,
       c.colid AS ID,
       t.name AS Datatype,
       b.name AS PhysicalDatatype,
       c.length AS Length,
       c.prec AS NumericPrecision,
       c.scale AS NumericScale,
       CASE WHEN (c.status & 8) = 8 THEN 1 ELSE 0 END AS AllowNulls,
       CASE WHEN (c.status & 128) = 128 THEN 1 ELSE 0 END AS [Identity],
       CASE WHEN (c.status & 64) = 64 THEN 1 ELSE 0 END AS IsOutput,
       c.iscomputed AS IsComputed,
       CASE WHEN o.xtype = 'U' AND c.xtype = 36 THEN COLUMNPROPERTY(c.id, c.name, 'IsRowGuidCol') ELSE 0 END AS IsRowGuidCol,
       CASE WHEN EXISTS (SELECT * FROM {db}.dbo.sysindexes i
                         INNER JOIN {db}.dbo.sysindexkeys k ON k.id = i.id AND k.indid = i.indid
                         WHERE i.id = c.id AND (i.status & 2048) = 2048 AND k.colid = c.colid)
            THEN 1 ELSE 0 END AS InPrimaryKey,
       d.name AS DRIDefaultName,
       m.text AS DRIDefaultText
FROM {db}.dbo.syscolumns c
INNER JOIN {db}.dbo.sysobjects o ON o.id = c.id
LEFT JOIN {db}.dbo.sysobjects d ON d.id = c.cdefault AND d.parent_obj = c.id
LEFT JOIN {db}.dbo.syscomments m ON m.id = d.id AND m.colid = 1
LEFT JOIN {db}.dbo.systypes t ON t.xusertype = c.xusertype
LEFT JOIN {db}.dbo.systypes b ON b.xusertype = c.xtype
WHERE c.id = {#id}
ORDER BY c.colid
