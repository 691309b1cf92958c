SELECT [dbo].[Employees].[EmployeeID]
, [Employees_x1].[EmployeeID] AS [EXPR1]
 FROM [dbo].[Employees], [dbo].[Employees] [Employees_x1]