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

# The pictures, at both of the device's densities.
if(VEXO_BUILD_TESTS)
  add_executable(plat_controls_basic_pictures tests/basic/ControlGoldenTests.cpp)
  target_link_libraries(plat_controls_basic_pictures PRIVATE plat_controls testsupport_gfx GTest::gtest_main)
  target_compile_definitions(plat_controls_basic_pictures
    PRIVATE PLAT_CONTROLS_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/basic/golden")
  vexo_add_screen_runs(plat_controls_basic_pictures SCREENS 240x320@96 480x640@192)
endif()
