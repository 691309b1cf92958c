-- The source text of a view, procedure, trigger, rule or default, in pieces.
SELECT c.text AS Text
FROM {db}.dbo.syscomments c
WHERE c.id = {#id}
ORDER BY c.number, c.colid
