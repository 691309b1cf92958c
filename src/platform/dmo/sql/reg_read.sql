EXEC master.dbo.xp_regread {'root'}, {'key'}, {'value'}
