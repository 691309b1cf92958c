/****** Object:  Rule [dbo].[Positive]    Script Date: 2024-05-06 07:08:09 ******/
IF EXISTS (SELECT * FROM dbo.sysobjects WHERE id = OBJECT_ID(N'[dbo].[Positive]') AND OBJECTPROPERTY(id, N'IsRule') = 1)
DROP RULE [dbo].[Positive]
GO
CREATE RULE [Positive] AS @v > 0
GO
