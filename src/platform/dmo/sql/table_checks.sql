-- CHECK constraints of one table. Runs in the table's database.
SELECT o.name AS Name,
       o.id AS ID,
       OBJECTPROPERTY(o.id, 'CnstIsDisabled') AS Disabled,
       OBJECTPROPERTY(o.id, 'CnstIsNotRepl') AS NotForReplication
FROM dbo.sysobjects o
WHERE o.parent_obj = {#id} AND o.xtype = 'C'
ORDER BY o.name
