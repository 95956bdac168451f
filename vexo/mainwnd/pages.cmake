# The page host, the item-list page base and the pages.
list(APPEND MAINWND_SOURCES
  src/PageView.cpp
  src/PendingRepaints.cpp
  src/PageDrawing.cpp
  src/PageHost.cpp
  src/PageReset.cpp
  src/ItemPane.cpp
  src/RowMarks.cpp
  src/HomePane.cpp
  src/StatusHeader.cpp)
list(APPEND MAINWND_TEST_SOURCES
  tests/PageHostTests.cpp
  tests/HomePaneTests.cpp
  tests/RowMarksTests.cpp
  tests/PageScrollBarTests.cpp)

list(APPEND MAINWND_SMALL_SCREEN_TESTS PageHost* Rebuild* HomePane* ConnectionSpeedName* RowMarks*
  HostRowMarks* PageScrollBar*)

# The page tests (the suites named in MAINWND_SMALL_SCREEN_TESTS) also run at the smallest screen; their pictures
# lie beside them.
function(vexo_mainwnd_page_tests)
  if(NOT TARGET vexo_mainwnd_tests)
    return()
  endif()
  target_link_libraries(vexo_mainwnd_tests PRIVATE testsupport_gfx)
  # The manager's stand-in job lets a test hold the manager busy.
  target_include_directories(vexo_mainwnd_tests PRIVATE ${PROJECT_SOURCE_DIR}/vexo/manager/tests)
  target_compile_definitions(vexo_mainwnd_tests PRIVATE MAINWND_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/golden")
  list(JOIN MAINWND_SMALL_SCREEN_TESTS ":" filter)
  vexo_add_screen_runs(vexo_mainwnd_tests SCREENS 240x320@96 FILTER "${filter}")
  # The turned screens, where the page is shortest above the raised tab.
  vexo_add_screen_runs(vexo_mainwnd_tests SCREENS 640x480@192 320x240@96 FILTER "*RowsKeepClearOfTheRaisedTab*")
endfunction()
cmake_language(DEFER CALL vexo_mainwnd_page_tests)
