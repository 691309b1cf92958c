-- The server's languages.
SELECT langid AS ID, name AS Name, alias AS Alias
FROM master.dbo.syslanguages
ORDER BY langid
