EXEC master.dbo.sp_dboption {'db'}, {'option'}, {'value'}
