/****** Object:  Stored Procedure [dbo].[Lignes de l'ördér]    Script Date: 2024-05-06 07:08:09 ******/
SET QUOTED_IDENTIFIER OFF
SET ANSI_NULLS ON
GO
CREATE PROCEDURE [Lignes de l'ördér];1 @n int
AS
SELECT 'it''s' AS x, @n
GO
CREATE PROCEDURE [Lignes de l'ördér];2
AS
SELECT 2
GO
