# Theme fonts and colours, screen scaling and dialog layout, byte counts edited with a unit, software regions,
# the anti-aliased line.
list(APPEND UIKIT_SOURCES
  src/Theme.cpp
  src/Scaling.cpp
  src/ValueWithUnit.cpp
  src/ConnectionSpeedName.cpp
  src/RegionBlock.cpp
  src/PolygonRegion.cpp
  src/RoundRectRegion.cpp
  src/FrameRegion.cpp
  src/AntiAliasedLine.cpp)
list(APPEND UIKIT_TEST_SOURCES
  tests/ScalingTests.cpp
  tests/ThemeTests.cpp
  tests/DialogLayoutTests.cpp
  tests/ValueWithUnitTests.cpp
  tests/RegionTests.cpp
  tests/AntiAliasedLineTests.cpp
  tests/RegionPictureTests.cpp)
