-- Pages of a database's files and of its tables and indexes.
SELECT (SELECT SUM(CONVERT(float, f.size)) FROM {db}.dbo.sysfiles f WHERE (f.status & 64) = 0) AS DataPages,
       (SELECT SUM(CONVERT(float, f.size)) FROM {db}.dbo.sysfiles f WHERE (f.status & 64) <> 0) AS LogPages,
       (SELECT SUM(CONVERT(float, i.reserved)) FROM {db}.dbo.sysindexes i WHERE i.indid IN (0, 1, 255)) AS ReservedPages,
       (SELECT SUM(CONVERT(float, i.dpages)) FROM {db}.dbo.sysindexes i WHERE i.indid < 2) AS DataUsedPages,
       (SELECT SUM(CONVERT(float, i.used)) FROM {db}.dbo.sysindexes i WHERE i.indid = 255) AS TextUsedPages,
       (SELECT SUM(CONVERT(float, i.used)) FROM {db}.dbo.sysindexes i WHERE i.indid IN (0, 1, 255)) AS UsedPages
