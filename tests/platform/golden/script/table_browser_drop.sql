/****** Object:  Table [dbo].[Ördér [1]] 'x']    Script Date: 2024-05-06 07:08:09 ******/
IF EXISTS (SELECT * FROM dbo.sysobjects WHERE id = OBJECT_ID(N'[dbo].[Ördér [1]] ''x'']') AND OBJECTPROPERTY(id, N'IsUserTable') = 1)
DROP TABLE [dbo].[Ördér [1]] 'x']
GO
