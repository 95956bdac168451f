# Fonts and text: logical fonts on the installed DejaVu faces through FreeType (other installed fonts, found
# through fontconfig, for the characters they lack, and a colour font for emoji), one glyph cache, DrawText and
# ExtTextOut.
find_package(Freetype REQUIRED)
find_package(Fontconfig REQUIRED)

target_sources(plat_gui PRIVATE
  src/text/FontFaces.cpp
  src/text/FallbackFonts.cpp
  src/text/EmojiPresentation.cpp
  src/text/AreaShrink.cpp
  src/text/ColourGlyph.cpp
  src/text/GlyphCache.cpp
  src/text/TextLayout.cpp
  src/text/FontObject.cpp
  src/text/StockFonts.cpp
  src/text/TextRun.cpp
  src/text/TextCalls.cpp
  src/text/TextRecorder.cpp)
target_link_libraries(plat_gui PRIVATE Freetype::Freetype Fontconfig::Fontconfig)

vexo_add_test(plat_gui_text_tests LABEL gui
  SOURCES
    tests/text/GlyphCacheTests.cpp
    tests/text/EmojiTests.cpp
    tests/text/TextLayoutTests.cpp
    tests/text/TextDrawTests.cpp
    tests/text/TextGoldenTests.cpp
  DEPS plat_gui testsupport_gfx)
if(TARGET plat_gui_text_tests)
  target_include_directories(plat_gui_text_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/text)
  target_compile_definitions(plat_gui_text_tests PRIVATE TEXT_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/text/golden")
endif()

