-- Options of one database.
SELECT DATABASEPROPERTY({'db'}, 'IsAutoClose') AS AutoClose,
       DATABASEPROPERTY({'db'}, 'IsAutoCreateStatistics') AS AutoCreateStat,
       DATABASEPROPERTY({'db'}, 'IsAutoUpdateStatistics') AS AutoUpdateStat,
       DATABASEPROPERTY({'db'}, 'IsAutoShrink') AS AutoShrink,
       DATABASEPROPERTY({'db'}, 'IsDboOnly') AS DBOUseOnly,
       DATABASEPROPERTY({'db'}, 'IsOffline') AS Offline,
       DATABASEPROPERTY({'db'}, 'IsReadOnly') AS ReadOnly,
       DATABASEPROPERTY({'db'}, 'IsBulkCopy') AS SelectIntoBulkCopy,
       DATABASEPROPERTY({'db'}, 'IsSingleUser') AS SingleUser,
       DATABASEPROPERTY({'db'}, 'IsTornPageDetectionEnabled') AS TornPageDetection,
       DATABASEPROPERTY({'db'}, 'IsTruncLog') AS TruncateLogOnCheckpoint
