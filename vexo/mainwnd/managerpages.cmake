# The Groups, Scheduler, Log, Sites and Options pages.
list(APPEND MAINWND_SOURCES src/GroupsPane.cpp src/ManagerPages.cpp)
