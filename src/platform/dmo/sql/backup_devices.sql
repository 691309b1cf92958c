-- Backup devices.
SELECT d.name AS Name, d.phyname AS PhysicalLocation, d.cntrltype AS Type
FROM master.dbo.sysdevices d
WHERE d.cntrltype <> 0
ORDER BY d.name
