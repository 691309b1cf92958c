-- Date of a database's last log backup.
SELECT MAX(b.backup_finish_date) AS LastBackup
FROM msdb.dbo.backupset b
WHERE b.database_name = {'db'} AND b.type = 'L'
