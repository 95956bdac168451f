# The tab control.
target_sources(plat_controls PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/TabControl.cpp)

vexo_add_test(plat_controls_tabs_tests LABEL gui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/TabControlTests.cpp
  DEPS plat_controls testsupport_gfx plat_gui plat_kernel plat_base)
if(TARGET plat_controls_tabs_tests)
  target_compile_definitions(plat_controls_tabs_tests PRIVATE
    LISTS_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}/tests/data")
  target_include_directories(plat_controls_tabs_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../gui/tests)
endif()
if(TARGET plat_controls_tabs_tests)
  # The look again on the small screen of 96 dpi; the default screen is 192 dpi.
  vexo_add_screen_runs(plat_controls_tabs_tests SCREENS 240x320@96 FILTER *Look*)
endif()
