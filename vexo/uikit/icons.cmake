# The five icon strips and their id tables, and the check-box pictures of the drop-down check tree. The pictures
# are drawn at build time by art/draw_icons.py from its vector shapes; art/icons.rc makes them resources.
list(APPEND UIKIT_SOURCES src/IconSets.cpp)
list(APPEND UIKIT_TEST_SOURCES tests/IconSetsTests.cpp)

set(uikit_art_dir ${CMAKE_CURRENT_BINARY_DIR}/art)
set(uikit_art_pictures icons16.png icons22.png icons32.png icons44.png icons64.png treechecks.png)
list(TRANSFORM uikit_art_pictures PREPEND ${uikit_art_dir}/)
add_custom_command(
  OUTPUT ${uikit_art_pictures}
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/art/draw_icons.py ${uikit_art_dir}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/art/draw_icons.py
  COMMENT "Drawing the icon strips"
  VERBATIM)
add_custom_target(vexo_uikit_art DEPENDS ${uikit_art_pictures})
# The script sits beside the pictures the build draws; it reads the bitmaps' names from the toolkit's header.
set(UIKIT_BITMAP_IDS ${CMAKE_CURRENT_SOURCE_DIR}/include/UikitBitmapIds.h)
configure_file(art/icons.rc ${uikit_art_dir}/icons.rc @ONLY)
configure_file(art/hi_res_aware.bin ${uikit_art_dir}/hi_res_aware.bin COPYONLY)

# The pictures become resources of whatever program links the toolkit. Nothing refers to the object that registers
# them, so they live in a library of their own that is linked whole; otherwise the linker would leave them out.
add_library(vexo_uikit_icons STATIC)
vexo_add_resource_script(vexo_uikit_icons ${uikit_art_dir}/icons.rc)
add_dependencies(vexo_uikit_icons vexo_uikit_art)
target_link_libraries(vexo_uikit_icons PUBLIC plat_kernel)
# The toolkit's targets are made after this file is read. The strips load through the framework's image lists;
# their tests compare drawings with golden pictures.
function(vexo_uikit_link_icons)
  target_link_libraries(vexo_uikit PUBLIC plat_afxwin "$<LINK_LIBRARY:WHOLE_ARCHIVE,vexo_uikit_icons>")
  if(TARGET vexo_uikit_tests)
    target_link_libraries(vexo_uikit_tests PRIVATE testsupport_gfx)
  endif()
endfunction()
cmake_language(DEFER CALL vexo_uikit_link_icons)

set_source_files_properties(tests/IconSetsTests.cpp PROPERTIES
  COMPILE_DEFINITIONS UIKIT_ICON_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data/icons")
