# The Downloads page's list sub-pane: rows, filters, sorting and moving, its drawing, its taps, keys and menus, and
# the view's side of its commands.
list(APPEND MAINWND_SOURCES
  src/DownloadListPane.cpp
  src/DownloadListOrder.cpp
  src/DownloadListDrawing.cpp
  src/DownloadListInput.cpp
  src/DownloadListCommands.cpp)
list(APPEND MAINWND_TEST_SOURCES tests/DownloadListTests.cpp tests/DownloadListDrawingTests.cpp)
list(APPEND MAINWND_SMALL_SCREEN_TESTS DownloadList*)
