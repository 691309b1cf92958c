-- Every database of the server, by name.
SELECT d.name AS Name,
       d.dbid AS ID,
       SUSER_SNAME(d.sid) AS Owner,
       d.crdate AS CreateDate,
       CASE WHEN d.name IN ('master', 'model', 'msdb', 'tempdb') THEN 1 ELSE 0 END AS SystemObject,
       d.cmptlevel AS CompatibilityLevel,
       d.status AS StatusBits,
       d.filename AS PrimaryFile
FROM master.dbo.sysdatabases d
ORDER BY d.name
