CREATE TABLE [dbo].[Orders] 
( [Id] [int] IDENTITY ( 1, 1 ) NOT NULL ,
[CustomerId] [int] NOT NULL ,
[Code] [varchar] ( 10 ) NULL ,
[Qty] [int] DEFAULT (1) NOT NULL ,
[Amount] [decimal] ( 18 , 2 ) NULL ,
[Note] [nvarchar] ( 50 ) DEFAULT (N'it''s') NULL ,
[Price] [Money2] NULL ,
[Total] AS ([Qty] * [Price])  )
ON [DEFAULT]