-- Names of tables and indexes of one database, for the lock list.
SELECT o.id AS ObjectId, o.name AS ObjectName, i.indid AS IndexId, i.name AS IndexName
FROM {db}.dbo.sysobjects o
LEFT JOIN {db}.dbo.sysindexes i ON i.id = o.id
