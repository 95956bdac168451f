# Helpers that every folder uses to declare its library and its tests the same way.
include(GoogleTest)

# vexo_add_library(NAME SOURCES ... [DEPS ...])
# A static library whose public headers live in the folder's include/.
function(vexo_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# vexo_test_compile_options(TARGET)
# Under the sanitizers, test code builds without optimisation: its large test bodies then compile twice as fast,
# with every check still in place, while the code under test keeps its optimised build.
function(vexo_test_compile_options target)
  if(SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# vexo_add_test(NAME LABEL label SOURCES ... [DEPS ...] [TIMEOUT seconds])
# One GoogleTest executable registered with CTest, test by test.
function(vexo_add_test name)
  if(NOT VEXO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # ThreadSanitizer makes every test several times slower.
  if(sanitize_mode STREQUAL "thread")
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 3")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  vexo_test_compile_options(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} testsupport GTest::gtest GTest::gtest_main GTest::gmock)
  # Until ctest has timed a first run, it starts the long end-to-end tests first, so that none of them is left to
  # run alone at the end.
  set(cost 1)
  if(ARG_LABEL STREQUAL "e2e")
    set(cost 30)
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} COST ${cost}
    DISCOVERY_TIMEOUT 60)
endfunction()

# vexo_add_picture_runs(TARGET)
# Pictures depend on the screen's density, which is fixed per process: one run of the target for each of the
# device's two screens, labelled gui.
function(vexo_add_picture_runs target)
  foreach(screen 240x320@96 480x640@192)
    string(REGEX REPLACE ".*@" "" dpi ${screen})
    add_test(NAME ${target}_${dpi} COMMAND ${target})
    set_tests_properties(${target}_${dpi} PROPERTIES
      LABELS gui TIMEOUT 120 ENVIRONMENT "PLAT_SCREEN=${screen};PLAT_DISPLAY=headless")
  endforeach()
endfunction()

# vexo_add_small_screen_run(TARGET FILTER pattern [NAME name])
# Discovered tests run on the default screen, 480x640 at 192 dpi. The tests FILTER selects (those whose pictures
# or sizes depend on the density) run once more, in one process, on the device's small screen: 240x320 at 96 dpi.
function(vexo_add_small_screen_run target)
  cmake_parse_arguments(ARG "" "FILTER;NAME" "" ${ARGN})
  if(NOT ARG_NAME)
    set(ARG_NAME ${target}_96)
  endif()
  add_test(NAME ${ARG_NAME} COMMAND ${target} --gtest_filter=${ARG_FILTER})
  set_tests_properties(${ARG_NAME} PROPERTIES
    LABELS gui TIMEOUT 300 COST 30 ENVIRONMENT "PLAT_SCREEN=240x320@96;PLAT_DISPLAY=headless")
endfunction()

# vexo_export_layer(TARGET library ...)
# A program that loads plug-in libraries links these platform libraries whole and exports them, so that its
# plug-ins bind to the program's own layer, as libraries bind to the device's system.
function(vexo_export_layer target)
  set(archives)
  foreach(library IN LISTS ARGN)
    list(APPEND archives "$<TARGET_FILE:${library}>")
  endforeach()
  target_link_libraries(${target} PRIVATE ${ARGN})
  target_link_options(${target} PRIVATE "LINKER:--whole-archive" ${archives} "LINKER:--no-whole-archive")
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
endfunction()
