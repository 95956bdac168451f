# The Add Download dialog and the rules for the name it saves under; its dialog template and soft keys.
list(APPEND DIALOGS_SOURCES
  src/DialogSoftKeys.cpp
  src/SaveAsName.cpp
  src/DuplicateCheck.cpp
  src/AddNewDownload.cpp)
list(APPEND DIALOGS_TEST_SOURCES
  tests/SaveAsNameTests.cpp
  tests/DuplicateCheckTests.cpp
  tests/AddNewDownloadTests.cpp)
list(APPEND DIALOGS_TEST_SETUP vexo_dialogs_add_test_setup)

vexo_dialogs_resources(vexo_dialogs_add_res res/add.rc)

# The dialog's "More..." pop-up lives in the program's menu, so the tests carry the program's resource script.
function(vexo_dialogs_add_test_setup)
  vexo_add_resource_script(vexo_dialogs_tests ../mainwnd/res/vexo.rc)
  target_link_libraries(vexo_dialogs_tests PRIVATE testsupport)
  set_source_files_properties(tests/AddNewDownloadTests.cpp tests/DuplicateCheckTests.cpp PROPERTIES
    COMPILE_DEFINITIONS DIALOGS_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/golden")
endfunction()
