# Images and resources: decoders of PNG, JPEG and BMP files and the imaging factory on them; icons, cursors and image
# lists; the parsers of compiled resource templates and version blocks.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)

target_sources(plat_gui PRIVATE
  src/image/ImageDecoder.cpp
  src/image/PngDecoder.cpp
  src/image/JpegDecoder.cpp
  src/image/BmpDecoder.cpp
  src/image/Imaging.cpp
  src/image/Icons.cpp
  src/image/SystemIcons.cpp
  src/image/IconDrawing.cpp
  src/image/ImageLists.cpp
  src/image/ResourceBitmaps.cpp
  src/res/DialogTemplate.cpp
  src/res/MenuTemplate.cpp
  src/res/AcceleratorTable.cpp
  src/res/MenuBarResource.cpp
  src/res/IconGroup.cpp
  src/res/ResourceBytes.cpp
  src/res/VersionInfo.cpp
  src/res/Accelerators.cpp)
target_link_libraries(plat_gui PRIVATE PNG::PNG JPEG::JPEG)

vexo_add_test(plat_gui_image_tests LABEL gui
  SOURCES
    tests/ImageDecoderTests.cpp
    tests/ImagingTests.cpp
    tests/ResourceTemplateTests.cpp
    tests/IconTests.cpp
    tests/ImageListTests.cpp
    tests/ResourceScriptTests.cpp
    tests/AcceleratorTests.cpp
  DEPS plat_gui testsupport_gfx)
if(TARGET plat_gui_image_tests)
  target_compile_definitions(plat_gui_image_tests PRIVATE
    PLAT_IMAGE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data/images"
    PLAT_PYTHON="${Python3_EXECUTABLE}"
    PLAT_RESOURCE_COMPILER="${VEXO_RESOURCE_COMPILER}"
    PLAT_WINDOW_HEADER="${CMAKE_CURRENT_SOURCE_DIR}/include/plat/Window.h")
endif()
if(TARGET plat_gui_image_tests)
  vexo_add_resource_script(plat_gui_image_tests tests/data/resources/sample.rc)
endif()
