# The list controls: list box, combo box, tree view, date-time picker and the read-only rich-text box.
target_sources(plat_controls PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/ListBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/ComboBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/TreeView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/DateTimePicker.cpp)

vexo_add_test(plat_controls_lists_tests LABEL gui
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/ListBoxTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/ComboBoxTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/TreeViewTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/DateTimePickerTests.cpp
  DEPS plat_controls testsupport_gfx plat_gui plat_kernel plat_base)
if(TARGET plat_controls_lists_tests)
  target_compile_definitions(plat_controls_lists_tests PRIVATE
    LISTS_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/tests/data")
  target_include_directories(plat_controls_lists_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../gui/tests)
  # The looks again on the small screen of 96 dpi; the default screen is 192 dpi.
  vexo_add_screen_runs(plat_controls_lists_tests SCREENS 240x320@96 FILTER *Look*)
endif()
