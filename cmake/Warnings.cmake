# The warnings our own targets are built with, as interface libraries each target links, so that
# nothing else configured in the same tree gets them. `tv_warnings` is for every target;
# `tv_strict_warnings` adds the conversion checks the data libraries are clean under (an implicit
# narrowing in the code that reads and writes register files is a bug until shown otherwise).
# With TALVORENT_WERROR on, any of them is an error.
if(NOT TARGET tv_warnings)
  add_library(tv_warnings INTERFACE)
  target_compile_options(tv_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter -Wshadow
                         $<$<BOOL:${TALVORENT_WERROR}>:-Werror>)
  add_library(tv_strict_warnings INTERFACE)
  # clang counts sign changes as conversions too; GCC does not, and the code relies on unsigned
  # arithmetic of sizes throughout, so both compilers check the same narrowing.
  target_compile_options(tv_strict_warnings INTERFACE -Wconversion $<$<CXX_COMPILER_ID:Clang>:-Wno-sign-conversion>)
  target_link_libraries(tv_strict_warnings INTERFACE tv_warnings)
endif()
