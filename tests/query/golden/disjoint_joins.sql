SELECT [dbo].[A].[id]
, [dbo].[D].[id] AS [EXPR1]
 FROM [dbo].[A] INNER JOIN [dbo].[B] ON [dbo].[A].[id] = [dbo].[B].[a_id]
  CROSS JOIN [dbo].[C] FULL OUTER JOIN [dbo].[D] ON [dbo].[C].[id] = [dbo].[D].[c_id]