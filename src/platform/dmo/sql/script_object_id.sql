-- The id of an object of the current database by its [owner].[name].
SELECT OBJECT_ID({'name'}) AS ID
