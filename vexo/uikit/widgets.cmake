# The icon button, window hooks and tree tips, the popup text, the combo box with a drop-down tree and the check tree.
list(APPEND UIKIT_SOURCES
  src/IconButton.cpp
  src/SubclassWnd.cpp
  src/TreeTipHook.cpp
  src/PopupText.cpp
  src/ComboTreeDropList.cpp
  src/ComboTreeCtrl.cpp
  src/ComboTreeParts.cpp)
list(APPEND UIKIT_TEST_SOURCES
  tests/IconButtonTests.cpp
  tests/SubclassWndTests.cpp
  tests/PopupTextTests.cpp
  tests/ComboTreeTests.cpp
  tests/ComboTreeDropListTests.cpp)

# The widget tests' dialog and pictures, their golden images, and a second run on the 96 dpi screen.
function(uikit_widget_test_setup)
  if(NOT TARGET vexo_uikit_tests)
    return()
  endif()
  vexo_add_resource_script(vexo_uikit_tests tests/data/widgets.rc)
  target_compile_definitions(vexo_uikit_tests PRIVATE WIDGET_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/golden")
  gtest_discover_tests(vexo_uikit_tests TEST_PREFIX "dpi96." DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS gui TIMEOUT 120 ENVIRONMENT "PLAT_SCREEN=240x320@96")
endfunction()
list(APPEND UIKIT_TEST_SETUP uikit_widget_test_setup)
