# The fixtures are copied into the build tree and the packed one unpacked there, so the tests
# read the project's own files and never write into the source tree.
set(TALVORENT_FIXTURES_DIR ${CMAKE_BINARY_DIR}/fixtures CACHE INTERNAL "")
file(COPY ${CMAKE_SOURCE_DIR}/tests/fixtures/ DESTINATION ${TALVORENT_FIXTURES_DIR}
     PATTERN "*.tar.xz" EXCLUDE)
file(GLOB packed ${CMAKE_SOURCE_DIR}/tests/fixtures/*.tar.xz)
foreach(p ${packed})
  string(REGEX REPLACE "\\.tar\\.xz$" "" unpacked ${p})
  get_filename_component(unpacked ${unpacked} NAME)
  if(NOT EXISTS ${TALVORENT_FIXTURES_DIR}/${unpacked} OR ${p} IS_NEWER_THAN ${TALVORENT_FIXTURES_DIR}/${unpacked})
    file(ARCHIVE_EXTRACT INPUT ${p} DESTINATION ${TALVORENT_FIXTURES_DIR})
  endif()
endforeach()
