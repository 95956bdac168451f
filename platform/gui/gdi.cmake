# GDI: the painter, device contexts, pens, brushes, bitmaps and DIB sections, system colours, the device screen
# and window painting.
target_sources(plat_gui PRIVATE
  src/gfx/Painter.cpp
  src/gfx/PainterBlit.cpp
  src/gfx/PainterShapes.cpp)

vexo_add_test(plat_gdi_tests LABEL gui
  SOURCES
    tests/gfx/PainterTests.cpp
  DEPS plat_gui)
