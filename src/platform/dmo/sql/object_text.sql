-- The source text of a view, procedure, trigger, rule or default, in pieces.
-- The text of an encrypted object is never read.
SELECT c.encrypted AS Encrypted,
       CASE WHEN c.encrypted = 1 THEN NULL ELSE c.text END AS Text
FROM {db}.dbo.syscomments c
WHERE c.id = {#id}
ORDER BY c.number, c.colid
