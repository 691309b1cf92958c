IF NOT EXISTS (SELECT * FROM dbo.sysobjects WHERE id = OBJECT_ID(N'[dbo].[Ördér [1]] ''x'']') AND OBJECTPROPERTY(id, N'IsUserTable') = 1)
BEGIN
CREATE TABLE [dbo].[Ördér [1]] 'x'] (
	[Id] [int] IDENTITY (100, 5) NOT NULL,
	[Parent Id] [int] NULL,
	[Qty] [Quantité] NOT NULL,
	[Nom] [nvarchar] (40) NULL,
	[Twice] AS ([Qty] * 2)
) ON [PRIMARY]
EXEC sp_unbindefault N'[dbo].[Ördér [1]] ''x''].[Qty]'
EXEC sp_bindrule N'[dbo].[Short]', N'[dbo].[Ördér [1]] ''x''].[Nom]'
ALTER TABLE [dbo].[Ördér [1]] 'x'] ADD CONSTRAINT [PK Ördér] PRIMARY KEY CLUSTERED ([Id]) ON [PRIMARY]
ALTER TABLE [dbo].[Ördér [1]] 'x'] ADD CONSTRAINT [UQ_Nom] UNIQUE NONCLUSTERED ([Nom], [Parent Id]) WITH FILLFACTOR = 80
CREATE INDEX [IX Nom] ON [dbo].[Ördér [1]] 'x'] ([Nom]) WITH PAD_INDEX, FILLFACTOR = 60, STATISTICS_NORECOMPUTE ON [PRIMARY]
ALTER TABLE [dbo].[Ördér [1]] 'x'] ADD CONSTRAINT [DF_Parent] DEFAULT (0) FOR [Parent Id]
ALTER TABLE [dbo].[Ördér [1]] 'x'] WITH NOCHECK ADD CONSTRAINT [CK Qty] CHECK ([Qty] < 1000)
ALTER TABLE [dbo].[Ördér [1]] 'x'] NOCHECK CONSTRAINT [CK Qty]
END
GO
SET QUOTED_IDENTIFIER OFF
SET ANSI_NULLS OFF
GO
IF NOT EXISTS (SELECT * FROM dbo.sysobjects WHERE id = OBJECT_ID(N'[dbo].[Ördér Check]') AND OBJECTPROPERTY(id, N'IsTrigger') = 1)
BEGIN
EXEC (N'CREATE TRIGGER [Ördér Check] ON [Ördér [1]] ''x''] FOR DELETE
AS
RAISERROR ("no", 16, 1)
')
END
GO
ALTER TABLE [dbo].[Ördér [1]] 'x'] DISABLE TRIGGER [Ördér Check]
GO
