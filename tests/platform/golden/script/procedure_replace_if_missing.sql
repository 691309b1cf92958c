/****** Object:  Stored Procedure [dbo].[Lignes de l'ördér]    Script Date: 2024-05-06 07:08:09 ******/
IF EXISTS (SELECT * FROM dbo.sysobjects WHERE id = OBJECT_ID(N'[dbo].[Lignes de l''ördér]') AND OBJECTPROPERTY(id, N'IsProcedure') = 1)
DROP PROCEDURE [dbo].[Lignes de l'ördér]
GO
SET QUOTED_IDENTIFIER OFF
SET ANSI_NULLS ON
GO
IF NOT EXISTS (SELECT * FROM dbo.sysobjects WHERE id = OBJECT_ID(N'[dbo].[Lignes de l''ördér]') AND OBJECTPROPERTY(id, N'IsProcedure') = 1)
BEGIN
EXEC (N'CREATE PROCEDURE [Lignes de l''ördér];1 @n int
AS
SELECT ''it''''s'' AS x, @n
')
EXEC (N'CREATE PROCEDURE [Lignes de l''ördér];2
AS
SELECT 2
')
END
GO
