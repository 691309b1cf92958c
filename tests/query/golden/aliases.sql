SELECT [dbo].[Employees].[LastName], [dbo].[Employees].[FirstName] AS [Given name]
, [Employees_x1].[LastName] AS [EXPR1]
 FROM [dbo].[Employees] LEFT OUTER JOIN [dbo].[Employees] AS [Employees_x1] ON [dbo].[Employees].[ReportsTo] = [Employees_x1].[EmployeeID]