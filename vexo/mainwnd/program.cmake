# The program `vexo`: its entry, its resource script and its end-to-end tests.
