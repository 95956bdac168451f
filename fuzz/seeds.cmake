# Not a fuzzer, and built with every build: fuzz_make_seeds writes the seed corpora of fuzz/corpus/ with the real
# writers (fuzz_make_seeds <corpus folder>), so that a changed file format shows as seeds that no longer match.
add_executable(fuzz_make_seeds ${CMAKE_CURRENT_LIST_DIR}/make_seeds.cpp)
target_link_libraries(fuzz_make_seeds PRIVATE vexo_manager nonagrid_core plat_ipc)

if(VEXO_BUILD_TESTS)
  add_test(NAME fuzz_seeds_tests
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/tests/SeedsTests.py $<TARGET_FILE:fuzz_make_seeds>
      ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(fuzz_seeds_tests PROPERTIES LABELS unit TIMEOUT 300)
endif()
