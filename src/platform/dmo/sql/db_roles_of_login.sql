-- Fixed database roles of the connected login in the current database.
SELECT IS_MEMBER('db_owner') AS Isdb_owner,
       IS_MEMBER('db_securityadmin') AS Isdb_securityadmin,
       IS_MEMBER('db_backupoperator') AS Isdb_backupoperator,
       IS_MEMBER('db_ddladmin') AS Isdb_ddladmin,
       IS_MEMBER('db_accessadmin') AS Isdb_accessadmin,
       IS_MEMBER('db_datareader') AS Isdb_datareader,
       IS_MEMBER('db_datawriter') AS Isdb_datawriter
