# The Downloads page's list sub-pane: filters, drawing, taps, keys and menus.
list(APPEND MAINWND_SOURCES src/DownloadListPane.cpp)
