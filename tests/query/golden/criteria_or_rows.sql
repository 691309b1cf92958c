SELECT [dbo].[t].[c], [dbo].[t].[d], [dbo].[t].[e]
 FROM [dbo].[t]
 WHERE (([dbo].[t].[c] > 5) OR ([dbo].[t].[c] < 2))
 AND (([dbo].[t].[d] LIKE 'a(b') OR ([dbo].[t].[d] IS NULL))
 AND ([dbo].[t].[e] IN (1, 2))