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

# vexo_test_timeout(VAR seconds)
# A test's time limit: ThreadSanitizer makes every test several times slower.
function(vexo_test_timeout var seconds)
  if(sanitize_mode STREQUAL "thread")
    math(EXPR seconds "${seconds} * 3")
  endif()
  set(${var} ${seconds} PARENT_SCOPE)
endfunction()

# The tests CI also runs under ThreadSanitizer (THREADS below): code on several threads at once whose targets build
# quickly. CI builds this target alone in a thread-sanitized tree and runs the tests labelled "threads"; each target
# marked adds its build there (ipc, the engine and the manager bring the GUI layer: minutes on two cores).
if(VEXO_BUILD_TESTS)
  add_custom_target(thread_tests)
endif()

# Test files that define a file-scope helper of a name another file of their program defines too: each compiles on
# its own, outside the program's batches (VEXO_UNITY_TESTS).
set(VEXO_UNITY_APART
  platform/afx/tests/DialogTests.cpp
  platform/base/tests/StringHelpersTests.cpp
  platform/gui/tests/GeometryTests.cpp
  platform/gui/tests/IconTests.cpp
  platform/gui/tests/ImageListTests.cpp
  platform/gui/tests/ThreadSettleTests.cpp
  platform/gui/tests/gfx/DcTests.cpp
  platform/gui/tests/gfx/WindowPaintTests.cpp
  platform/gui/tests/shell/MessageBoxTurnTests.cpp
  platform/inet/tests/FtpTests.cpp
  platform/ipc/tests/ReachabilityTests.cpp
  platform/kernel/tests/ModuleTests.cpp
  platform/kernel/tests/ProcessTests.cpp
  platform/kernel/tests/ResourceTests.cpp
  platform/kernel/tests/SystemStatusTests.cpp
  platform/registry/tests/RegistryProcessTests.cpp
  tessera/tests/ElementInputTests.cpp
  vexo/core/tests/Base64Tests.cpp
  vexo/core/tests/HelpersTests.cpp
  vexo/core/tests/HistoryTests.cpp
  vexo/core/tests/SettingsTests.cpp
  vexo/dialogs/tests/settings/SettingsPagesTests.cpp
  vexo/engine/tests/FileVersionTests.cpp
  vexo/engine/tests/FtpStreamTests.cpp
  vexo/engine/tests/LaterReplyTests.cpp
  vexo/engine/tests/LocalFileTests.cpp
  vexo/engine/tests/MetalinkReaderTests.cpp
  vexo/engine/tests/SavedRecordTests.cpp
  vexo/mainwnd/tests/CrashProgramTests.cpp
  vexo/mainwnd/tests/ExitProgramTests.cpp
  vexo/mainwnd/tests/MenuCommandProgramTests.cpp
  vexo/mainwnd/tests/MessageWalkProgramTests.cpp
  vexo/mainwnd/tests/SingleInstanceProgramTests.cpp
  vexo/mainwnd/tests/TurnProgramTests.cpp
  vexo/mainwnd/tests/ViewLifecycleTests.cpp
  vexo/manager/tests/DeletedListTests.cpp
  vexo/manager/tests/DiskKillTests.cpp
  vexo/manager/tests/DownloadRecordsTests.cpp
  vexo/manager/tests/ManagerThreadsTests.cpp
  vexo/manager/tests/MoveJournalTests.cpp
  vexo/manager/tests/SchedulerTests.cpp
  vexo/manager/tests/SourceIndexTests.cpp)
list(TRANSFORM VEXO_UNITY_APART PREPEND ${PROJECT_SOURCE_DIR}/)

# vexo_add_test(NAME LABEL label SOURCES ... [DEPS ...] [TIMEOUT seconds] [THREADS])
# One GoogleTest executable registered with CTest, test by test.
function(vexo_add_test name)
  if(NOT VEXO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "THREADS" "LABEL;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  vexo_test_timeout(ARG_TIMEOUT ${ARG_TIMEOUT})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES VEXO_DEFAULT_SCREEN_RUN TRUE UNITY_BUILD ${VEXO_UNITY_TESTS})
  set_source_files_properties(${VEXO_UNITY_APART} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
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
  if(ARG_THREADS)
    add_dependencies(thread_tests ${name})
    # The discovery passes a property's list on as separate words, so the second label is set once ctest has read
    # the discovered tests (their names are in ${name}_TESTS).
    set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_threads.cmake)
    file(WRITE ${labels_file} "foreach(t IN LISTS ${name}_TESTS)\n"
      "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${ARG_LABEL};threads\")\nendforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
  endif()
endfunction()

# The screen a process gets when PLAT_SCREEN is not set: the one every test of vexo_add_test runs on.
set(VEXO_DEFAULT_SCREEN 480x640@192)

# vexo_add_screen_runs(TARGET SCREENS screen... [FILTER pattern])
# A screen (its size and density) is fixed per process. The target's tests, or those the gtest FILTER selects, run
# on each of SCREENS too, labelled gui and named <screen>.<suite>.<test>, each in a process of its own: tests share
# process-wide state, so a run of many in one process is not reliable. A test of vexo_add_test already runs on the
# default screen and is never run there again.
function(vexo_add_screen_runs target)
  if(NOT TARGET ${target})
    return()
  endif()
  cmake_parse_arguments(ARG "" "FILTER" "SCREENS" ${ARGN})
  get_target_property(default_run ${target} VEXO_DEFAULT_SCREEN_RUN)
  if(default_run AND VEXO_DEFAULT_SCREEN IN_LIST ARG_SCREENS)
    message(FATAL_ERROR "${target}: its tests already run on ${VEXO_DEFAULT_SCREEN}")
  endif()
  set(filter)
  if(ARG_FILTER)
    set(filter TEST_FILTER "${ARG_FILTER}")
  endif()
  vexo_test_timeout(timeout 120)
  foreach(screen IN LISTS ARG_SCREENS)
    gtest_discover_tests(${target} TEST_PREFIX "${screen}." ${filter} DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS gui TIMEOUT ${timeout} ENVIRONMENT "PLAT_SCREEN=${screen};PLAT_DISPLAY=headless")
  endforeach()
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
