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

# Emoji where no colour font can be used, each case in a process of its own, as fontconfig reads its configuration
# once: one that passes colour fonts over, and one that lists the colour font through a link the test removes.
find_file(COLOUR_EMOJI_FONT NotoColorEmoji.ttf PATHS /usr/share/fonts/truetype/noto NO_DEFAULT_PATH)
if(VEXO_BUILD_TESTS AND COLOUR_EMOJI_FONT)
  add_executable(plat_gui_text_fallback_tests tests/text/ColourFontMissingTests.cpp)
  vexo_test_compile_options(plat_gui_text_fallback_tests)
  target_link_libraries(plat_gui_text_fallback_tests PRIVATE plat_gui testsupport_gfx testsupport GTest::gtest_main)
  target_include_directories(plat_gui_text_fallback_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src/text)
  target_compile_definitions(plat_gui_text_fallback_tests PRIVATE COLOUR_EMOJI_FONT="${COLOUR_EMOJI_FONT}")

  add_test(NAME plat_gui_text_without_colour_font
    COMMAND plat_gui_text_fallback_tests --gtest_filter=WithoutColourFont.*)
  set_tests_properties(plat_gui_text_without_colour_font PROPERTIES LABELS gui TIMEOUT 120
    ENVIRONMENT "FONTCONFIG_FILE=${CMAKE_CURRENT_SOURCE_DIR}/tests/text/fonts/without-colour.conf")

  set(COLOUR_FONT_LINK_DIR ${CMAKE_CURRENT_BINARY_DIR}/colour-font-link)
  configure_file(tests/text/fonts/colour-font-gone.conf.in colour-font-gone.conf @ONLY)
  add_test(NAME plat_gui_text_colour_font_gone
    COMMAND plat_gui_text_fallback_tests --gtest_filter=ColourFontGone.*)
  set(gone_environment FONTCONFIG_FILE=${CMAKE_CURRENT_BINARY_DIR}/colour-font-gone.conf
    COLOUR_FONT_LINK_DIR=${COLOUR_FONT_LINK_DIR})
  set_tests_properties(plat_gui_text_colour_font_gone PROPERTIES LABELS gui TIMEOUT 120
    ENVIRONMENT "${gone_environment}")
endif()
