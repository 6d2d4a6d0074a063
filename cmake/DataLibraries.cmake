# The core and the data engines as libraries of their own, one per part of the design. Included
# by the project and by the fuzz target (which builds them again with its instrumentation), so
# both link the same libraries. `TALVORENT_ROOT` is the source tree's root.
#
#   tv_core     exceptions, message formatting, text rules, components       QtCore
#   tv_engine   the engine contract, snapshots, the registry (names no engine) tv_core
#   tv_sqlite   the SQLite engine                                             tv_engine, SQLite
#   tv_jet      the Jet format, its indexes and the writer; knows no SQL      tv_engine
#   tv_jetsql   the Jet engine: Jet tables as SQLite virtual tables           tv_jet, tv_sqlite
#
# A library may include only the headers of the libraries it links; tools/check-layers checks it.

include(${CMAKE_CURRENT_LIST_DIR}/Warnings.cmake)

# A static library of every source in the given folders (not their subfolders), built with our
# warnings (STRICT: with the conversion checks too).
function(talvorent_library name)
  cmake_parse_arguments(arg "STRICT" "" "DIRS;LINK" ${ARGN})
  set(srcs)
  foreach(d ${arg_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${TALVORENT_ROOT}/${d}/*.cpp ${TALVORENT_ROOT}/${d}/*.h)
    list(APPEND srcs ${found})
  endforeach()
  list(FILTER srcs EXCLUDE REGEX "/src/app/main\\.cpp$")
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${TALVORENT_ROOT}/src)
  target_link_libraries(${name} PUBLIC ${arg_LINK})
  if(arg_STRICT)
    target_link_libraries(${name} PRIVATE tv_strict_warnings)
  else()
    target_link_libraries(${name} PRIVATE tv_warnings)
  endif()
endfunction()

talvorent_library(tv_core STRICT DIRS src/core LINK Qt6::Core)
talvorent_library(tv_engine STRICT DIRS src/data/engine LINK tv_core)
talvorent_library(tv_sqlite STRICT DIRS src/data/sqlite LINK tv_engine SQLite::SQLite3)
talvorent_library(tv_jet STRICT DIRS src/data/jet/format src/data/jet/index src/data/jet/write LINK tv_engine)
talvorent_library(tv_jetsql STRICT DIRS src/data/jet/sql LINK tv_jet tv_sqlite)
