-- Source texts in the current database ({#all} 1), or of object {#id} and
-- the objects it owns: views, procedures, triggers, rules, defaults, check
-- and default constraints, and computed columns (number = the column).
-- The text of an encrypted object is never read.
SELECT c.id AS ID,
       c.number AS Number,
       c.colid AS Piece,
       c.encrypted AS Encrypted,
       CASE WHEN c.encrypted = 1 THEN NULL ELSE c.text END AS Text
FROM dbo.syscomments c
INNER JOIN dbo.sysobjects o ON o.id = c.id
WHERE {#all} = 1 OR o.id = {#id} OR o.parent_obj = {#id}
ORDER BY c.id, c.number, c.colid
