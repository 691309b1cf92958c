SELECT [dbo].[A].*
 FROM [dbo].[A] INNER JOIN [dbo].[B] ON [dbo].[A].[b_id] = [dbo].[B].[id]
  INNER JOIN [dbo].[C] ON [dbo].[B].[c_id] = [dbo].[C].[id]
  AND [dbo].[C].[a_id] = [dbo].[A].[id]