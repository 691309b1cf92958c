-- Table: Vantel_Tmp_@@_Orders
CREATE TABLE [dbo].[Vantel_Tmp_@@_Orders] 
( [Amount] [decimal] ( 18 , 2 ) NULL ,
[Id] [int] IDENTITY ( 1, 1 ) NOT NULL ,
[CustomerId] [int] NOT NULL ,
[Code] [varchar] ( 10 ) NULL ,
[Quantity] [int] DEFAULT (1) NOT NULL ,
[Price] [Money2] NULL ,
[Total] AS ([Quantity] * [Price])  )
ON [DEFAULT]
GO
-- Bindings: rules
EXEC sp_bindrule N'[dbo].[CodeRule]', N'[dbo].[Vantel_Tmp_@@_Orders].[Code]';
GO
-- Copy
SET TRANSACTION ISOLATION LEVEL SERIALIZABLE
IF EXISTS (SELECT * FROM [dbo].[Orders]) BEGIN
SET IDENTITY_INSERT [dbo].[Vantel_Tmp_@@_Orders] ON
EXEC(N'INSERT INTO [dbo].[Vantel_Tmp_@@_Orders] ([Id], [CustomerId], [Code], [Quantity], [Amount], [Price]) SELECT [Id], [CustomerId], [Code], [Qty], [Amount], [Price] FROM [dbo].[Orders] TABLOCKX')
SET IDENTITY_INSERT [dbo].[Vantel_Tmp_@@_Orders] OFF END
GO
-- ForeignKey: FK_Orders_Customers
ALTER TABLE [dbo].[Orders] DROP CONSTRAINT [FK_Orders_Customers]
GO
-- ForeignKey: FK_Lines_Orders
ALTER TABLE [dbo].[OrderLines] DROP CONSTRAINT [FK_Lines_Orders]
GO
-- Table: Orders
DROP TABLE [dbo].[Orders]
GO
-- Rename: Vantel_Tmp_@@_Orders
EXEC sp_rename N'[dbo].[Vantel_Tmp_@@_Orders]', N'Orders', 'OBJECT'
GO
-- Trigger: tr_Orders
CREATE TRIGGER tr_Orders ON dbo.Orders FOR INSERT AS SELECT 1
GO
-- Key: PK_Orders
ALTER TABLE [dbo].[Orders] ADD CONSTRAINT [PK_Orders] PRIMARY KEY CLUSTERED ([Id]) ON [PRIMARY]
GO
-- Index: IX_Orders_Code
CREATE NONCLUSTERED INDEX [IX_Orders_Code] ON [dbo].[Orders] ([Code], [Quantity]) WITH FILLFACTOR = 80 ON [PRIMARY]
GO
-- Check: CK_Orders_Qty
ALTER TABLE [dbo].[Orders] ADD CONSTRAINT [CK_Orders_Qty] CHECK (([Quantity] > 0))
GO
-- ForeignKey: FK_Orders_Customers
ALTER TABLE [dbo].[Orders] ADD CONSTRAINT [FK_Orders_Customers] FOREIGN KEY ([CustomerId]) REFERENCES [dbo].[Customers] ([Id])
GO
-- ForeignKey: FK_Lines_Orders
ALTER TABLE [dbo].[OrderLines] ADD CONSTRAINT [FK_Lines_Orders] FOREIGN KEY ([OrderId]) REFERENCES [dbo].[Orders] ([Id])
GO
-- Permissions
GRANT SELECT, INSERT ON [dbo].[Orders] TO [public]
GRANT SELECT ON [dbo].[Orders] ([Code], [Quantity]) TO [clerk] WITH GRANT OPTION
SET TRANSACTION ISOLATION LEVEL READ COMMITTED
GO
