-- The users of a database that have access but whose login is gone, dbo excepted.
SELECT ms.name AS LoginName, db.name AS UserName
FROM {master}..syslogins AS ms RIGHT JOIN {db}..sysusers AS db ON ms.sid=db.sid
WHERE (db.status=2 OR db.status=14) and (db.hasdbaccess=1) AND (ms.name IS NULL) AND (NOT db.name = 'dbo')
