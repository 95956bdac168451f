# Regions: the band lists behind clipping and HRGN objects, their scan conversion and the region calls.
target_sources(plat_gui PRIVATE
  src/gfx/Region.cpp
  src/gfx/RegionScan.cpp
  src/gfx/RegionCalls.cpp
  src/gfx/RegionPaint.cpp)

vexo_add_test(plat_region_tests LABEL gui
  SOURCES
    tests/RegionTests.cpp
    tests/RegionCallTests.cpp
    tests/RegionPaintTests.cpp
  DEPS plat_gui)
