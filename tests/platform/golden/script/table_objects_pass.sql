/****** Object:  Table [dbo].[Ördér [1]] 'x']    Script Date: 2024-05-06 07:08:09 ******/
IF EXISTS (SELECT * FROM dbo.sysobjects WHERE id = OBJECT_ID(N'[dbo].[Ördér [1]] ''x'']') AND OBJECTPROPERTY(id, N'IsUserTable') = 1)
DROP TABLE [dbo].[Ördér [1]] 'x']
GO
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
