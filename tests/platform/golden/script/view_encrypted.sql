/****** Object:  View [dbo].[Scellée]    Script Date: 2024-05-06 07:08:09 ******/
/****** Encrypted object is not transferable, and script can not be generated. ******/
GO
