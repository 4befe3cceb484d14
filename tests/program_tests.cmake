# The built program, run with real descriptors as standard output: files,
# pipes, a pseudo-terminal and devices.  Write requests are seen through
# strace, which these tests require.
add_executable(program_tests program_test.cpp table_fixture.cpp)
target_compile_options(program_tests PRIVATE -Wall -Wextra)
target_link_libraries(program_tests PRIVATE GTest::gtest_main util)
target_compile_definitions(program_tests PRIVATE
  DIFFSWEEP_BINARY="$<TARGET_FILE:diffsweep>"
  DIFFSWEEP_TABLE="${CMAKE_SOURCE_DIR}/tests/fixtures/table.txt")
add_dependencies(program_tests diffsweep)
gtest_discover_tests(program_tests)
