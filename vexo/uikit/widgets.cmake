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

# The widget tests' dialog and pictures and their golden images.
function(uikit_widget_test_setup)
  if(NOT TARGET vexo_uikit_tests)
    return()
  endif()
  vexo_add_resource_script(vexo_uikit_tests tests/data/widgets.rc)
  target_compile_definitions(vexo_uikit_tests PRIVATE WIDGET_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/golden")
endfunction()
list(APPEND UIKIT_TEST_SETUP uikit_widget_test_setup)
