# The Today item's appointments and tasks: the databases, recurrence, the lists and their preview lines, the
# status watchers and the item actions, behind plain interfaces that the panel calls.
vexo_add_library(tessera_pim
  SOURCES
    ${TESSERA_PIM_SOURCES}
  DEPS plat_pim plat_com plat_ipc plat_registry plat_gui plat_kernel plat_base)

vexo_add_test(tessera_pim_tests
  SOURCES
    tests/pim/PimDatabaseTests.cpp
    tests/pim/RecurrenceTests.cpp
    tests/pim/PimListsTests.cpp
    tests/pim/PimActionsTests.cpp
    tests/pim/StatusWatchersTests.cpp
    tests/pim/VolumeWatchTests.cpp
  DEPS tessera_pim)
if(VEXO_BUILD_TESTS)
  target_include_directories(tessera_pim_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/pim/tests)
  add_dependencies(tessera_pim_tests pimctl)
endif()
