-- Locks held or wanted by every process.
SELECT l.req_spid AS spid,
       l.req_mode AS mode,
       l.rsc_dbid AS dbid,
       l.rsc_objid AS objid,
       l.rsc_indid AS indid,
       l.req_status AS status
FROM master.dbo.syslockinfo l
ORDER BY l.req_spid
