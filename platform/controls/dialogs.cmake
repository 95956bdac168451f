# The dialog manager: the dialog class, dialogs from templates, modal loops, keyboard navigation, item calls.
target_sources(plat_controls PRIVATE
  src/dialog/DialogState.cpp
  src/dialog/DialogUnits.cpp
  src/dialog/DefDlgProc.cpp
  src/dialog/DialogCreate.cpp
  src/dialog/DialogBox.cpp
  src/dialog/DialogNavigation.cpp
  src/dialog/DialogItems.cpp
  src/dialog/DialogInputPanel.cpp
  src/dialog/DialogScroll.cpp)

# The dialog tests run at the device's two densities, each in a process of its own.
vexo_add_test(plat_dialog_tests LABEL gui
  SOURCES
    tests/dialog/DialogLayoutTests.cpp
    tests/dialog/DialogNavigationTests.cpp
    tests/dialog/DialogBoxTests.cpp
    tests/dialog/DialogItemTests.cpp
    tests/dialog/DialogGoldenTests.cpp
  DEPS plat_controls plat_gui plat_kernel plat_base testsupport_gfx)
if(TARGET plat_dialog_tests)
  vexo_add_resource_script(plat_dialog_tests tests/dialog/data/dialogs.rc)
  target_include_directories(plat_dialog_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/dialog
    ${PROJECT_SOURCE_DIR}/platform/gui/tests)
  target_compile_definitions(plat_dialog_tests PRIVATE DIALOG_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/dialog/golden")
  vexo_add_screen_runs(plat_dialog_tests SCREENS 240x320@96)
endif()
