-- Every login with its security identifier, defaults and fixed server roles.
SELECT l.name AS Name,
       l.sid AS SID,
       l.dbname AS [Database],
       l.language AS Language,
       l.isntname AS IsNTName,
       l.isntgroup AS IsNTGroup,
       l.isntuser AS IsNTUser,
       l.denylogin AS DenyNTLogin,
       l.sysadmin AS sysadmin,
       l.securityadmin AS securityadmin,
       l.serveradmin AS serveradmin,
       l.setupadmin AS setupadmin,
       l.processadmin AS processadmin,
       l.diskadmin AS diskadmin,
       l.dbcreator AS dbcreator
FROM master.dbo.syslogins l
ORDER BY l.name
