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
GO
ALTER TABLE [Ördér [1]] 'x'] ADD CONSTRAINT [DF_Parent] DEFAULT (0) FOR [Parent Id]
ALTER TABLE [Ördér [1]] 'x'] WITH NOCHECK ADD CONSTRAINT [CK Qty] CHECK ([Qty] < 1000)
ALTER TABLE [Ördér [1]] 'x'] NOCHECK CONSTRAINT [CK Qty]
GO
ALTER TABLE [Ördér [1]] 'x'] WITH NOCHECK ADD CONSTRAINT [FK_Self] FOREIGN KEY ([Parent Id]) REFERENCES [Ördér [1]] 'x'] ([Id]) NOT FOR REPLICATION
GO
