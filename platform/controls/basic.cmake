# The simple controls: static, button, edit, scroll bars, progress bar and up-down.
target_sources(plat_controls PRIVATE
  src/basic/ControlSupport.cpp
  src/basic/BasicControls.cpp
  src/basic/Button.cpp)

vexo_add_test(plat_controls_basic_tests LABEL gui
  SOURCES
    tests/basic/ButtonTests.cpp
  DEPS plat_controls plat_gui testsupport_gfx)
