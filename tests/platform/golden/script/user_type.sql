/****** Object:  User Defined Datatype [Quantité]    Script Date: 2024-05-06 07:08:09 ******/
IF EXISTS (SELECT * FROM dbo.systypes WHERE name = N'Quantité')
EXEC sp_droptype N'Quantité'
GO
EXEC sp_addtype N'Quantité', N'decimal(9, 3)', N'NOT NULL'
GO
EXEC sp_bindefault N'[dbo].[Zéro]', N'[Quantité]'
EXEC sp_bindrule N'[dbo].[Positive]', N'[Quantité]'
GO
