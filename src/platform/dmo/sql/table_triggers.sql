-- Triggers of one table and what fires them. Runs in the table's database.
SELECT o.name AS Name,
       u.name AS Owner,
       o.id AS ID,
       RTRIM(o.xtype) AS XType,
       o.crdate AS CreateDate,
       0 AS SystemObject,
       OBJECTPROPERTY(o.id, 'ExecIsInsertTrigger') AS IsInsert,
       OBJECTPROPERTY(o.id, 'ExecIsUpdateTrigger') AS IsUpdate,
       OBJECTPROPERTY(o.id, 'ExecIsDeleteTrigger') AS IsDelete,
       OBJECTPROPERTY(o.id, 'ExecIsTriggerDisabled') AS Disabled
FROM dbo.sysobjects o
INNER JOIN dbo.sysusers u ON u.uid = o.uid
WHERE o.parent_obj = {#id} AND o.xtype = 'TR'
ORDER BY o.name
