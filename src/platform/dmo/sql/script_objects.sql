-- The objects of the current database that scripts are made of, with what
-- their scripts need to know: {#all} 1 for every one, else object {#id} and
-- the constraints and triggers it owns (and the table of a trigger). Only
-- procedures of master can start with the server.
SELECT o.id AS ID,
       o.name AS Name,
       u.name AS Owner,
       RTRIM(o.xtype) AS XType,
       o.parent_obj AS ParentID,
       o.crdate AS CreateDate,
       CASE WHEN (o.category & 2) = 2 THEN 1 ELSE 0 END AS SystemObject,
       CASE WHEN o.xtype IN ('V', 'P', 'TR') THEN OBJECTPROPERTY(o.id, 'ExecIsQuotedIdentOn') END AS QuotedIdentifier,
       CASE WHEN o.xtype IN ('V', 'P', 'TR') THEN OBJECTPROPERTY(o.id, 'ExecIsAnsiNullsOn') END AS AnsiNulls,
       CASE WHEN o.xtype IN ('P', 'X') AND DB_NAME() = 'master' THEN OBJECTPROPERTY(o.id, 'ExecIsStartup') END AS Startup,
       CASE WHEN o.xtype = 'TR' THEN OBJECTPROPERTY(o.id, 'ExecIsInsertTrigger') END AS IsInsert,
       CASE WHEN o.xtype = 'TR' THEN OBJECTPROPERTY(o.id, 'ExecIsUpdateTrigger') END AS IsUpdate,
       CASE WHEN o.xtype = 'TR' THEN OBJECTPROPERTY(o.id, 'ExecIsDeleteTrigger') END AS IsDelete,
       CASE WHEN o.xtype = 'TR' THEN OBJECTPROPERTY(o.id, 'ExecIsTriggerDisabled')
            WHEN o.xtype IN ('C', 'F') THEN OBJECTPROPERTY(o.id, 'CnstIsDisabled') END AS Disabled,
       CASE WHEN o.xtype IN ('C', 'F') THEN OBJECTPROPERTY(o.id, 'CnstIsNotTrusted') END AS NotTrusted,
       CASE WHEN o.xtype IN ('C', 'F') THEN OBJECTPROPERTY(o.id, 'CnstIsNotRepl') END AS NotForReplication
FROM dbo.sysobjects o
INNER JOIN dbo.sysusers u ON u.uid = o.uid
WHERE o.xtype IN ('U', 'V', 'P', 'X', 'TR', 'R', 'D', 'C', 'PK', 'UQ', 'F')
  AND ({#all} = 1 OR o.id = {#id} OR o.parent_obj = {#id}
       OR o.id = (SELECT t.parent_obj FROM dbo.sysobjects t WHERE t.id = {#id}))
ORDER BY o.name
