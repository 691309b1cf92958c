-- Pages of the files, tables and indexes of the current database, which
-- must be {'name'}: a statement run after a USE that failed lists nothing.
SELECT {'name'} AS Name,
       (SELECT SUM(CONVERT(float, f.size)) FROM dbo.sysfiles f WHERE (f.status & 64) = 0) AS DataPages,
       (SELECT SUM(CONVERT(float, f.size)) FROM dbo.sysfiles f WHERE (f.status & 64) <> 0) AS LogPages,
       (SELECT SUM(CONVERT(float, i.reserved)) FROM dbo.sysindexes i WHERE i.indid IN (0, 1, 255)) AS ReservedPages,
       (SELECT SUM(CONVERT(float, i.dpages)) FROM dbo.sysindexes i WHERE i.indid < 2) AS DataUsedPages,
       (SELECT SUM(CONVERT(float, i.used)) FROM dbo.sysindexes i WHERE i.indid = 255) AS TextUsedPages,
       (SELECT SUM(CONVERT(float, i.used)) FROM dbo.sysindexes i WHERE i.indid IN (0, 1, 255)) AS UsedPages
WHERE DB_NAME() = {'name'}
