/****** Object:  Table [dbo].[Ördér [1]] 'x']    Script Date: 2024-05-06 07:08:09 ******/
CREATE TABLE [dbo].[Ördér [1]] 'x'] (
	[Id] [int] IDENTITY (100, 5) NOT NULL,
	[Parent Id] [int] NULL,
	[Qty] [Quantité] NOT NULL,
	[Nom] [nvarchar] (40) NULL,
	[Twice] AS ([Qty] * 2)
) ON [PRIMARY]
GO
EXEC sp_unbindefault N'[dbo].[Ördér [1]] ''x''].[Qty]'
EXEC sp_bindrule N'[dbo].[Short]', N'[dbo].[Ördér [1]] ''x''].[Nom]'
GO
ALTER TABLE [dbo].[Ördér [1]] 'x'] ADD CONSTRAINT [PK Ördér] PRIMARY KEY CLUSTERED ([Id]) ON [PRIMARY]
ALTER TABLE [dbo].[Ördér [1]] 'x'] ADD CONSTRAINT [UQ_Nom] UNIQUE NONCLUSTERED ([Nom], [Parent Id]) WITH FILLFACTOR = 80
GO
ALTER TABLE [dbo].[Ördér [1]] 'x'] ADD CONSTRAINT [DF_Parent] DEFAULT (0) FOR [Parent Id]
ALTER TABLE [dbo].[Ördér [1]] 'x'] WITH NOCHECK ADD CONSTRAINT [CK Qty] CHECK ([Qty] < 1000)
ALTER TABLE [dbo].[Ördér [1]] 'x'] NOCHECK CONSTRAINT [CK Qty]
GO
ALTER TABLE [dbo].[Ördér [1]] 'x'] WITH NOCHECK ADD CONSTRAINT [FK_Self] FOREIGN KEY ([Parent Id]) REFERENCES [dbo].[Ördér [1]] 'x'] ([Id]) NOT FOR REPLICATION
GO
