GRANT EXECUTE ON [Lignes de l'ördér] TO [clerk]
DENY EXECUTE ON [Lignes de l'ördér] TO [public]
GO
