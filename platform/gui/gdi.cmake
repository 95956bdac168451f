# GDI: the painter, device contexts, pens, brushes, bitmaps and DIB sections, system colours, the device screen
# and window painting.
target_sources(plat_gui PRIVATE
  src/gfx/Painter.cpp
  src/gfx/PainterBlit.cpp
  src/gfx/PainterShapes.cpp
  src/gfx/PensBrushes.cpp
  src/gfx/Bitmaps.cpp
  src/gfx/DeviceContexts.cpp
  src/gfx/GdiSelect.cpp
  src/gfx/GdiBlits.cpp
  src/gfx/GdiShapes.cpp
  src/gfx/Clipping.cpp
  src/gfx/FrameControls.cpp
  src/gfx/SysColors.cpp
  src/gfx/Screen.cpp
  src/gfx/ScreenTurnRecord.cpp
  src/gfx/WindowPainting.cpp)

vexo_add_test(plat_gdi_tests LABEL gui
  SOURCES
    tests/gfx/PainterTests.cpp
    tests/gfx/GdiObjectTests.cpp
    tests/gfx/DcTests.cpp
    tests/gfx/WindowPaintTests.cpp
    tests/gfx/GoldenTests.cpp
  DEPS plat_gui testsupport_gfx)
if(TARGET plat_gdi_tests)
  target_compile_definitions(plat_gdi_tests PRIVATE PLAT_GDI_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data/gdi")
endif()
