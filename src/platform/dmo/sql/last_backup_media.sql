-- The media of a database's last backup to disk or to a backup device. Three-part
-- names: the connection stays in its own database.
select distinct f.device_type, f.physical_device_name, f.logical_device_name, b.database_name
from msdb.dbo.backupmediafamily f, msdb.dbo.backupset b
where b.database_name = {'db'} and
  b.backup_finish_date = (select MAX(backup_finish_date)
                          from msdb.dbo.backupmediafamily INNER JOIN msdb.dbo.backupset
                            ON backupmediafamily.media_set_id=backupset.media_set_id
                          where backupset.database_name = {'db'} and
                            (backupmediafamily.device_type=2 or backupmediafamily.device_type=102))
  and b.media_set_id = f.media_set_id
