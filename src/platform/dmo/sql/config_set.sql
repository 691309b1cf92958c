EXEC master.dbo.sp_configure {'name'}, {#value}
