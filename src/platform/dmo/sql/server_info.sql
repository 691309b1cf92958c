-- Identity, version and fixed server roles of the connected login.
SELECT @@SERVERNAME AS Name,
       SUSER_SNAME() AS TrueLogin,
       @@VERSION AS VersionString,
       @@LANGUAGE AS Language,
       IS_SRVROLEMEMBER('sysadmin') AS Issysadmin,
       IS_SRVROLEMEMBER('dbcreator') AS Isdbcreator,
       IS_SRVROLEMEMBER('setupadmin') AS Issetupadmin,
       IS_SRVROLEMEMBER('diskadmin') AS Isdiskadmin,
       IS_SRVROLEMEMBER('securityadmin') AS Issecurityadmin,
       IS_SRVROLEMEMBER('serveradmin') AS Isserveradmin,
       IS_SRVROLEMEMBER('processadmin') AS Isprocessadmin
