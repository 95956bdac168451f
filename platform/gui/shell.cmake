# Menus, message boxes and the device shell: popup menus and their windows, message boxes drawn as dialogs, the
# title bar, the soft-key menu bar, full-screen dialogs, the input panel and the tap-and-hold gesture.
target_sources(plat_gui PRIVATE
  src/menu/Menu.cpp
  src/menu/MenuLook.cpp
  src/menu/TrackPopupMenu.cpp
  src/msgbox/MessageBoxLook.cpp
  src/msgbox/MessageBoxParts.cpp
  src/shell/ShellLayout.cpp
  src/shell/InputPanel.cpp
  src/shell/MenuBar.cpp
  src/shell/TitleBar.cpp
  src/shell/FullScreen.cpp
  src/shell/ScreenTurn.cpp
  src/shell/Gesture.cpp
  src/shell/ShellFolders.cpp
  src/shell/FileIcons.cpp
  src/shell/CommandBar.cpp)

vexo_add_test(plat_shell_tests LABEL gui
  SOURCES
    tests/shell/MenuTests.cpp
    tests/shell/MessageBoxTests.cpp
    tests/shell/ShellTests.cpp
  DEPS plat_gui testsupport_gfx)
if(TARGET plat_shell_tests)
  target_compile_definitions(plat_shell_tests PRIVATE
    PLAT_SHELL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data/shell")
  target_include_directories(plat_shell_tests PRIVATE src)
  vexo_add_resource_script(plat_shell_tests tests/data/shell/shell.rc)
endif()

# The pictures again at the small screen's density.
if(TARGET plat_shell_tests)
  vexo_add_screen_runs(plat_shell_tests SCREENS 240x320@96 FILTER *Golden*)
endif()

# The screen turning: a program of its own, as the turn changes the whole process's screen; on both densities.
vexo_add_test(plat_turn_tests LABEL gui
  SOURCES
    tests/shell/ScreenTurnTests.cpp
    tests/shell/MessageBoxTurnTests.cpp
  DEPS plat_gui testsupport_gfx)
if(TARGET plat_turn_tests)
  target_compile_definitions(plat_turn_tests PRIVATE
    PLAT_SHELL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data/shell")
  target_include_directories(plat_turn_tests PRIVATE src)
  vexo_add_resource_script(plat_turn_tests tests/data/shell/shell.rc)
  vexo_add_screen_runs(plat_turn_tests SCREENS 240x320@96)
endif()
