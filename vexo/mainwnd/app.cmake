# The application object, the frame, the view, its messages and commands, the program and its resources.
