# The screen's back-ends (headless and a real SDL window) and PNG files of surfaces.
find_package(PNG REQUIRED)
find_package(SDL2 REQUIRED)

target_sources(plat_gui PRIVATE
  src/gfx/PngWriter.cpp
  src/display/Display.cpp
  src/display/DisplayChoice.cpp
  src/display/HeadlessBackend.cpp
  src/display/SdlBackend.cpp
  src/display/SdlLibrary.cpp)
# SDL2 is loaded by the sdl back-end when it opens: only its headers are needed here.
target_include_directories(plat_gui PRIVATE $<TARGET_PROPERTY:SDL2::SDL2,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(plat_gui PRIVATE PNG::PNG ${CMAKE_DL_LIBS})

vexo_add_test(plat_display_tests LABEL gui
  SOURCES
    tests/DisplayTests.cpp
    tests/SdlWindowTests.cpp
  DEPS plat_gui plat_controls PNG::PNG)
if(TARGET plat_display_tests)
  target_include_directories(plat_display_tests PRIVATE src/display
    $<TARGET_PROPERTY:SDL2::SDL2,INTERFACE_INCLUDE_DIRECTORIES>)
endif()
