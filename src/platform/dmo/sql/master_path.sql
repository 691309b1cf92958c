SELECT f.filename AS PhysicalName FROM master.dbo.sysfiles f WHERE f.fileid = 1
