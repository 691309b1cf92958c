-- The network library of this connection's own process, by its common name;
-- a library none of the names fits is shown as the server reports it.
SELECT CASE
         WHEN CHARINDEX('mssh', p.net_library) > 0 THEN 'Shared Memory'
         WHEN CHARINDEX('nmpn', p.net_library) > 0 THEN 'Named Pipes'
         WHEN CHARINDEX('msrp', p.net_library) > 0 THEN 'Multi-Protocol'
         WHEN CHARINDEX('msso', p.net_library) > 0 THEN 'TCP/IP Sockets'
         WHEN CHARINDEX('mssp', p.net_library) > 0 THEN 'Novell IPX/SPX'
         ELSE p.net_library
       END AS ConnectionNetworkLibrary
FROM {master}..sysprocesses AS p WHERE p.spid = @@SPID
