# The Jet engine benchmark (jet_bench.cpp, built by the loop in CMakeLists.txt): where the
# register files are (the test fixtures, unpacked into the build tree).
include(${CMAKE_SOURCE_DIR}/tests/fixtures.cmake)
target_compile_definitions(jet_bench PRIVATE TALVORENT_FIXTURES_DIR="${TALVORENT_FIXTURES_DIR}")
