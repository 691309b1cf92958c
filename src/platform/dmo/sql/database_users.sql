-- The users of a database that have access, with their logins; {join} is
-- suid on a server of version 7, sid on version 8.
SELECT ms.name AS LoginName, db.name AS UserName , CASE WHEN ms.name IS NULL THEN 0 ELSE 1 END AS Mapped
FROM {master}..syslogins AS ms RIGHT JOIN {db}..sysusers AS db ON ms.{join}=db.{join}
WHERE (db.status=2 OR db.status=14) and db.hasdbaccess=1
