-- The processes connected to one database.
SELECT sp.spid, sp.loginame, sp.hostname, sp.program_name, sp.login_time, sp.last_batch, sp.cmd
FROM master.dbo.sysprocesses sp
INNER JOIN master.dbo.sysdatabases sd ON sp.dbid = sd.dbid
WHERE sd.name = {'db'}
ORDER BY sp.spid
