-- Columns of a table or view, and parameters of a procedure, in order.
SELECT c.name AS Name,
       c.colid AS ID,
       t.name AS Datatype,
       b.name AS PhysicalDatatype,
       c.length AS Length,
       c.prec AS NumericPrecision,
       c.scale AS NumericScale,
       CASE WHEN (c.status & 8) = 8 THEN 1 ELSE 0 END AS AllowNulls,
       CASE WHEN (c.status & 128) = 128 THEN 1 ELSE 0 END AS [Identity],
       CASE WHEN (c.status & 64) = 64 THEN 1 ELSE 0 END AS IsOutput
FROM {db}.dbo.syscolumns c
LEFT JOIN {db}.dbo.systypes t ON t.xusertype = c.xusertype
LEFT JOIN {db}.dbo.systypes b ON b.xusertype = c.xtype
WHERE c.id = {#id}
ORDER BY c.colid
