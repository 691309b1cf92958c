GRANT SELECT ON [Ördér [1]] 'x'] TO [public]
DENY DELETE ON [Ördér [1]] 'x'] TO [Ana 'Qu]]ote']
GRANT SELECT, UPDATE ON [Ördér [1]] 'x'] ([Nom], [Qty]) TO [clerk] WITH GRANT OPTION
GO
