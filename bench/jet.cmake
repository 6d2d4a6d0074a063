# The Jet engine benchmark (jet_bench.cpp, built by the loop in CMakeLists.txt): where the
# register files are.
target_compile_definitions(jet_bench PRIVATE TALVORENT_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared")
