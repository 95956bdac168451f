# Add URL, the site wizard, the hash check and result dialogs, the confirmations and the option dialogs.
list(APPEND DIALOGS_SOURCES
  src/AddUrlDlg.cpp
  src/SiteWizard.cpp
  src/SitePages.cpp
  src/HashCheckDlg.cpp
  src/HashResultDlg.cpp
  src/ConfirmDialogs.cpp
  src/OptionDialogs.cpp)
list(APPEND DIALOGS_TEST_SOURCES
  tests/more/ConfirmDialogTests.cpp
  tests/more/HashDialogTests.cpp
  tests/more/SiteWizardTests.cpp
  tests/more/AddUrlTests.cpp
  tests/more/OptionDialogTests.cpp)
list(APPEND DIALOGS_TEST_SETUP vexo_dialogs_more_test_setup)

vexo_dialogs_resources(vexo_dialogs_more_res res/more.rc)

function(vexo_dialogs_more_test_setup)
  target_compile_definitions(vexo_dialogs_tests PRIVATE MORE_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/more/golden")
  # The manager's stand-in job shows what the Mirror dialog's settings reach.
  target_include_directories(vexo_dialogs_tests PRIVATE ${PROJECT_SOURCE_DIR}/vexo/manager/tests)
endfunction()
