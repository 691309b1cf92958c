/****** Object:  Table [Ördér [1]] 'x']    Script Date: 2024-05-06 07:08:09 ******/
IF EXISTS (SELECT * FROM dbo.sysobjects WHERE id = OBJECT_ID(N'[Ördér [1]] ''x'']') AND OBJECTPROPERTY(id, N'IsUserTable') = 1)
DROP TABLE [Ördér [1]] 'x']
GO
CREATE TABLE [Ördér [1]] 'x'] (
	[Id] [int] IDENTITY (100, 5) NOT NULL,
	[Parent Id] [int] NULL,
	[Qty] [Quantité] NOT NULL,
	[Nom] [nvarchar] (40) NULL,
	[Twice] AS ([Qty] * 2)
) ON [PRIMARY]
GO
EXEC sp_unbindefault N'[Ördér [1]] ''x''].[Qty]'
EXEC sp_bindrule N'[Short]', N'[Ördér [1]] ''x''].[Nom]'
GO
ALTER TABLE [Ördér [1]] 'x'] ADD CONSTRAINT [PK Ördér] PRIMARY KEY CLUSTERED ([Id]) ON [PRIMARY]
ALTER TABLE [Ördér [1]] 'x'] ADD CONSTRAINT [UQ_Nom] UNIQUE NONCLUSTERED ([Nom], [Parent Id]) WITH FILLFACTOR = 80
CREATE INDEX [IX Nom] ON [Ördér [1]] 'x'] ([Nom]) WITH PAD_INDEX, FILLFACTOR = 60, STATISTICS_NORECOMPUTE ON [PRIMARY]
GO
ALTER TABLE [Ördér [1]] 'x'] ADD CONSTRAINT [DF_Parent] DEFAULT (0) FOR [Parent Id]
ALTER TABLE [Ördér [1]] 'x'] WITH NOCHECK ADD CONSTRAINT [CK Qty] CHECK ([Qty] < 1000)
ALTER TABLE [Ördér [1]] 'x'] NOCHECK CONSTRAINT [CK Qty]
GO
ALTER TABLE [Ördér [1]] 'x'] WITH NOCHECK ADD CONSTRAINT [FK_Self] FOREIGN KEY ([Parent Id]) REFERENCES [Ördér [1]] 'x'] ([Id]) NOT FOR REPLICATION
GO
/****** Object:  Trigger [Ördér Check]    Script Date: 2024-05-06 07:08:09 ******/
SET QUOTED_IDENTIFIER OFF
SET ANSI_NULLS OFF
GO
CREATE TRIGGER [Ördér Check] ON [Ördér [1]] 'x'] FOR DELETE
AS
RAISERROR ("no", 16, 1)
GO
ALTER TABLE [Ördér [1]] 'x'] DISABLE TRIGGER [Ördér Check]
GO
GRANT SELECT ON [Ördér [1]] 'x'] TO [public]
DENY DELETE ON [Ördér [1]] 'x'] TO [Ana 'Qu]]ote']
GRANT SELECT, UPDATE ON [Ördér [1]] 'x'] ([Nom], [Qty]) TO [clerk] WITH GRANT OPTION
GO
