/****** Object:  Database [Ventes été]    Script Date: 2024-05-06 07:08:09 ******/
IF EXISTS (SELECT name FROM master.dbo.sysdatabases WHERE name = N'Ventes été')
DROP DATABASE [Ventes été]
GO
CREATE DATABASE [Ventes été]
ON PRIMARY
( NAME = N'Ventes_Data', FILENAME = N'C:\MSSQL7\DATA\Ventes été.MDF', SIZE = 2, MAXSIZE = UNLIMITED, FILEGROWTH = 10% ),
FILEGROUP [Archive [old]]]
( NAME = N'Ventes_Old', FILENAME = N'C:\MSSQL7\DATA\Ventes_Old.NDF', SIZE = 1536KB, MAXSIZE = 10, FILEGROWTH = 512KB )
LOG ON
( NAME = N'Ventes_Log', FILENAME = N'C:\MSSQL7\DATA\Ventes_Log.LDF', SIZE = 1, MAXSIZE = 20, FILEGROWTH = 1 )
GO
ALTER DATABASE [Ventes été] MODIFY FILEGROUP [Archive [old]]] DEFAULT
EXEC sp_dboption N'Ventes été', N'autoclose', N'false'
-- Set these once the database is loaded:
-- EXEC sp_dboption N'Ventes été', N'read only', N'true'
-- ALTER DATABASE [Ventes été] MODIFY FILEGROUP [Archive [old]]] READONLY
GO
EXEC (N'USE [Ventes été] GRANT CREATE TABLE TO [public]')
GO
