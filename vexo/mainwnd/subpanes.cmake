# The Downloads page's progress, log, mirrors and detail sub-panes.
list(APPEND MAINWND_SOURCES
  src/DetailSubPane.cpp
  src/DetailFocus.cpp
  src/SummarySubPane.cpp
  src/ProgressPane.cpp
  src/DownloadLogPane.cpp
  src/MirrorsPane.cpp
  src/DetailPane.cpp
  src/SubPanes.cpp)
list(APPEND MAINWND_TEST_SOURCES
  tests/SubPaneTests.cpp
  tests/SubPaneDownloadTests.cpp)
list(APPEND MAINWND_SMALL_SCREEN_TESTS SubPane* SectionCells*)
