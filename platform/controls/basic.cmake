# The simple controls: static, button, edit, scroll bars, progress bar and up-down.
target_sources(plat_controls PRIVATE
  src/basic/ControlSupport.cpp
  src/basic/BasicControls.cpp
  src/basic/Static.cpp
  src/basic/Button.cpp
  src/basic/EditLayout.cpp
  src/basic/Edit.cpp
  src/basic/ScrollBar.cpp
  src/basic/ProgressBar.cpp
  src/basic/UpDown.cpp)

vexo_add_test(plat_controls_basic_tests LABEL gui
  SOURCES
    tests/basic/StaticTests.cpp
    tests/basic/ButtonTests.cpp
    tests/basic/EditTests.cpp
    tests/basic/ScrollBarTests.cpp
    tests/basic/ProgressBarTests.cpp
    tests/basic/ParentColorTests.cpp
    tests/basic/UpDownTests.cpp
  DEPS plat_controls plat_gui plat_ipc testsupport_gfx)

target_link_libraries(plat_controls PRIVATE plat_ipc)

# The pictures depend on the screen's density, which is fixed per process: one run for each.
if(VEXO_BUILD_TESTS)
  add_executable(plat_controls_basic_pictures tests/basic/ControlGoldenTests.cpp)
  target_link_libraries(plat_controls_basic_pictures PRIVATE plat_controls testsupport_gfx GTest::gtest_main)
  target_compile_definitions(plat_controls_basic_pictures
    PRIVATE PLAT_CONTROLS_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/basic/golden")
  foreach(screen 240x320@96 480x640@192)
    string(REGEX REPLACE ".*@" "" dpi ${screen})
    add_test(NAME plat_controls_basic_pictures_${dpi} COMMAND plat_controls_basic_pictures)
    set_tests_properties(plat_controls_basic_pictures_${dpi} PROPERTIES
      LABELS gui TIMEOUT 120 ENVIRONMENT "PLAT_SCREEN=${screen};PLAT_DISPLAY=headless")
  endforeach()
endif()
