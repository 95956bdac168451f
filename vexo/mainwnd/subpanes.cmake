# The Downloads page's progress, log, mirrors and detail sub-panes.
list(APPEND MAINWND_SOURCES src/SubPanes.cpp)
