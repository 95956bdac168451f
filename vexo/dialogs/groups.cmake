# The group picker, Group Properties and the folder chooser.
list(APPEND DIALOGS_SOURCES
  src/DialogIconButton.cpp
  src/GroupPicker.cpp
  src/GroupDlg.cpp
  src/SelectFolder.cpp)
list(APPEND DIALOGS_TEST_SOURCES
  tests/groups/GroupDialogTests.cpp
  tests/groups/SelectFolderTests.cpp)
list(APPEND DIALOGS_TEST_SETUP vexo_dialogs_groups_test_setup)

vexo_dialogs_resources(vexo_dialogs_groups_res res/groups.rc)

function(vexo_dialogs_groups_test_setup)
  set_source_files_properties(tests/groups/GroupDialogTests.cpp tests/groups/SelectFolderTests.cpp PROPERTIES
    COMPILE_DEFINITIONS GROUPS_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/groups/golden")
endfunction()

# Adding downloads from the main view, in this process and through the program `vexo` driven by platctl.
vexo_add_test(vexo_add_from_view_tests LABEL gui
  SOURCES tests/groups/AddFromViewTests.cpp
  DEPS vexo_mainwnd testsupport)
vexo_add_test(vexo_add_download_program_tests LABEL e2e
  SOURCES tests/groups/AddDownloadProgramTests.cpp
  DEPS testsupport)
if(VEXO_BUILD_TESTS)
  target_include_directories(vexo_add_from_view_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../mainwnd/tests)
  target_compile_definitions(vexo_add_download_program_tests PRIVATE
    VEXO_PROGRAM="$<TARGET_FILE:vexo>" PLATCTL_PROGRAM="$<TARGET_FILE:platctl>")
  add_dependencies(vexo_add_download_program_tests vexo platctl)
endif()
