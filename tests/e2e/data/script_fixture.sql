-- A database with one of everything a script must carry. Names with
-- brackets, quotes, blanks and accented letters are meant.
CREATE DATABASE [Script Fixtüre]
ON PRIMARY (NAME = N'ScriptFix_Data', FILENAME = N'C:\MSSQL7\DATA\ScriptFix_Data.MDF', SIZE = 2, MAXSIZE = UNLIMITED, FILEGROWTH = 10%),
FILEGROUP [Seconde Ré] (NAME = N'ScriptFix_2', FILENAME = N'C:\MSSQL7\DATA\ScriptFix_2.NDF', SIZE = 1, MAXSIZE = 20, FILEGROWTH = 512KB)
LOG ON (NAME = N'ScriptFix_Log', FILENAME = N'C:\MSSQL7\DATA\ScriptFix_Log.LDF', SIZE = 1, FILEGROWTH = 1)
GO
EXEC sp_dboption N'Script Fixtüre', N'autoshrink', N'true'
EXEC sp_dboption N'Script Fixtüre', N'select into/bulkcopy', N'true'
GO
USE [Script Fixtüre]
GO
IF NOT EXISTS (SELECT * FROM master.dbo.syslogins WHERE loginname = N'script clerk')
  EXEC master.dbo.sp_addlogin N'script clerk', N'Clerk-Pass-1', N'Script Fixtüre', NULL, 0x5C0A3F2E9B8D4E1F8A6B7C5D4E3F2A10
GO
IF NOT EXISTS (SELECT * FROM master.dbo.syslogins WHERE loginname = N'Ana ''Qu]ote''')
  EXEC master.dbo.sp_addlogin N'Ana ''Qu]ote''', N'Ana-Pass-1', N'master'
GO
EXEC sp_grantdbaccess N'script clerk', N'clerk'
EXEC sp_grantdbaccess N'Ana ''Qu]ote''', N'Ana ''Qu]ote'''
EXEC sp_addrole N'Lecteurs [ro]'
EXEC sp_addrolemember N'Lecteurs [ro]', N'clerk'
EXEC sp_addrolemember N'db_datareader', N'Ana ''Qu]ote'''
EXEC sp_addapprole N'Caisse [pos]', N'Caisse-Pass-1'
GO
CREATE RULE [dbo].[Positive Règle] AS @value > 0
GO
CREATE RULE [dbo].[ShortCode] AS @code LIKE '[A-Z][A-Z]%'
GO
CREATE DEFAULT [dbo].[Zéro] AS 0
GO
CREATE DEFAULT [dbo].[Unknown] AS 'n/a'
GO
EXEC sp_addtype N'Quantité', N'decimal(9,3)', N'NOT NULL'
EXEC sp_addtype N'Code', N'varchar(12)', N'NULL'
GO
EXEC sp_bindrule N'[dbo].[Positive Règle]', N'[Quantité]'
EXEC sp_bindefault N'[dbo].[Zéro]', N'[Quantité]'
EXEC sp_bindrule N'[dbo].[ShortCode]', N'[Code]'
GO
CREATE TABLE [dbo].[Every Type] (
  [Id] int IDENTITY (100, 5) NOT FOR REPLICATION NOT NULL,
  [Flag] bit NOT NULL,
  [Tiny] tinyint NULL,
  [Small] smallint NULL,
  [Big Num] decimal(18, 4) NULL,
  [Num] numeric(9, 0) NULL,
  [Cash] money NULL,
  [Petty] smallmoney NULL,
  [Approx] float NULL,
  [Single] real NULL,
  [When] datetime NULL,
  [Day] smalldatetime NULL,
  [Fixed] char(10) NULL,
  [Name] varchar(50) NULL,
  [Notes] text NULL,
  [NFixed] nchar(5) NULL,
  [Nom Ü] nvarchar(40) NULL,
  [NNotes] ntext NULL,
  [Raw] binary(8) NULL,
  [VarRaw] varbinary(16) NULL,
  [Picture] image NULL,
  [Guid] uniqueidentifier ROWGUIDCOL NULL,
  [Stamp] timestamp NULL,
  [Who] sysname NULL,
  [Qty] [Quantité],
  [Code] [Code],
  [Twice] AS ([Small] * 2),
  [Label] AS [Name] + ' (' + [Fixed] + ')'
) ON [PRIMARY] TEXTIMAGE_ON [PRIMARY]
GO
CREATE TABLE [dbo].[Ördér [1]] 'x'] (
  [Order No] int NOT NULL,
  [Line] smallint NOT NULL,
  [Parent Line] smallint NULL,
  [Qty] int NOT NULL,
  [Note] varchar(20) NULL,
  CONSTRAINT [UQ_Note] UNIQUE CLUSTERED ([Note], [Line]),
  CONSTRAINT [CK Qty] CHECK NOT FOR REPLICATION ([Qty] < 1000)
) ON [Seconde Ré]
GO
-- The binding procedures of the local server take no "]" inside a name:
-- bound columns are kept to a table without one.
CREATE TABLE [dbo].[Lignes Dét] (
  [Order No] int NOT NULL,
  [Line] smallint NOT NULL,
  [Qty] [Quantité],
  [Code] [Code],
  [Note] varchar(20) NULL,
  [Plain Code] [Code]
)
GO
EXEC sp_unbindrule N'[Lignes Dét].[Code]'
EXEC sp_unbindefault N'[Lignes Dét].[Qty]'
EXEC sp_bindefault N'[dbo].[Unknown]', N'[Lignes Dét].[Note]'
EXEC sp_bindrule N'[dbo].[Positive Règle]', N'[dbo].[Lignes Dét].[Line]'
GO
ALTER TABLE [dbo].[Ördér [1]] 'x'] ADD CONSTRAINT [PK Ördér] PRIMARY KEY NONCLUSTERED ([Order No], [Line]) WITH FILLFACTOR = 70
ALTER TABLE [dbo].[Lignes Dét] ADD CONSTRAINT [FK Lignes] FOREIGN KEY ([Order No], [Line]) REFERENCES [dbo].[Ördér [1]] 'x'] ([Order No], [Line])
ALTER TABLE [dbo].[Ördér [1]] 'x'] ADD CONSTRAINT [FK_Self] FOREIGN KEY ([Order No], [Parent Line]) REFERENCES [dbo].[Ördér [1]] 'x'] ([Order No], [Line])
ALTER TABLE [dbo].[Ördér [1]] 'x'] ADD CONSTRAINT [DF Parent] DEFAULT (1) FOR [Parent Line]
ALTER TABLE [dbo].[Ördér [1]] 'x'] WITH NOCHECK ADD CONSTRAINT [CK_Line] CHECK ([Line] > 0)
ALTER TABLE [dbo].[Ördér [1]] 'x'] NOCHECK CONSTRAINT [CK Qty]
ALTER TABLE [dbo].[Every Type] ADD CONSTRAINT [PK_Every] PRIMARY KEY CLUSTERED ([Id])
ALTER TABLE [dbo].[Every Type] WITH NOCHECK ADD CONSTRAINT [FK_Every_Order] FOREIGN KEY ([Tiny], [Small]) REFERENCES [dbo].[Ördér [1]] 'x'] ([Order No], [Line]) NOT FOR REPLICATION
ALTER TABLE [dbo].[Every Type] NOCHECK CONSTRAINT [FK_Every_Order]
ALTER TABLE [dbo].[Every Type] ADD CONSTRAINT [DF_When] DEFAULT (getdate()) FOR [When]
GO
CREATE UNIQUE INDEX [IX Name] ON [dbo].[Every Type] ([Name], [Fixed]) WITH PAD_INDEX, FILLFACTOR = 60, IGNORE_DUP_KEY
CREATE INDEX [IX_Day] ON [dbo].[Every Type] ([Day]) WITH STATISTICS_NORECOMPUTE ON [Seconde Ré]
GO
SET QUOTED_IDENTIFIER OFF
GO
SET ANSI_NULLS OFF
GO
CREATE VIEW [dbo].[Vue "quoted"]
AS
SELECT [Name], "literal" AS [Kind] FROM [dbo].[Every Type]
GO
CREATE PROCEDURE [dbo].[Grouped Proc];1 @n int = 1
AS
SELECT @n AS [One]
GO
CREATE PROCEDURE [dbo].[Grouped Proc];2
AS
SELECT 2 AS [Two]
GO
CREATE TRIGGER [dbo].[Ördér Check] ON [dbo].[Ördér [1]] 'x'] FOR UPDATE, DELETE
AS
IF EXISTS (SELECT * FROM deleted WHERE [Line] = 0)
  RAISERROR ("line zero", 16, 1)
GO
SET QUOTED_IDENTIFIER ON
GO
SET ANSI_NULLS ON
GO
CREATE VIEW [dbo].[Order Lines]
AS
SELECT o.[Order No], o.[Line], o.[Qty] FROM [dbo].[Ördér [1]] 'x'] o
GO
CREATE PROCEDURE [dbo].[Lines Of] @order int, @count int OUTPUT
AS
SELECT @count = COUNT(*) FROM [dbo].[Order Lines] WHERE [Order No] = @order
GO
CREATE TRIGGER [dbo].[Every Insert] ON [dbo].[Every Type] FOR INSERT
AS
UPDATE [dbo].[Every Type] SET [Flag] = 1 WHERE [Id] IN (SELECT [Id] FROM inserted)
GO
ALTER TABLE [dbo].[Every Type] DISABLE TRIGGER [Every Insert]
GO
GRANT SELECT, INSERT ON [dbo].[Every Type] TO [clerk]
GRANT SELECT ON [dbo].[Ördér [1]] 'x'] ([Order No], [Qty]) TO [Lecteurs [ro]]] WITH GRANT OPTION
GRANT UPDATE ON [dbo].[Ördér [1]] 'x'] ([Note]) TO [Ana 'Qu]]ote']
GRANT SELECT ON [dbo].[Lignes Dét] TO [clerk]
DENY SELECT ON [dbo].[Lignes Dét] ([Code]) TO [clerk]
DENY DELETE ON [dbo].[Every Type] TO [Ana 'Qu]]ote']
GRANT SELECT ON [dbo].[Order Lines] TO [public]
GRANT SELECT, UPDATE ON [dbo].[Every Type] TO [Caisse [pos]]]
GRANT EXECUTE ON [dbo].[Lines Of] TO [Lecteurs [ro]]]
DENY EXECUTE ON [dbo].[Grouped Proc] TO [clerk]
GRANT REFERENCES ON [dbo].[Ördér [1]] 'x'] TO [clerk]
GRANT CREATE TABLE, CREATE VIEW TO [clerk]
DENY CREATE PROCEDURE TO [Lecteurs [ro]]]
GRANT CREATE DEFAULT TO [public]
GO
