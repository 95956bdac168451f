# The five icon strips and their id tables.
