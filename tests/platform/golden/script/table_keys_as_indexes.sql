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
CREATE UNIQUE CLUSTERED INDEX [PK Ördér] ON [Ördér [1]] 'x'] ([Id]) ON [PRIMARY]
CREATE UNIQUE INDEX [UQ_Nom] ON [Ördér [1]] 'x'] ([Nom], [Parent Id]) WITH FILLFACTOR = 80
GO
