if(CORVANE_SANITIZE OR CORVANE_BUILD_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang 14's function-type check does not work with coroutines (nearly every App file
    # has some), so it stays off.
    add_compile_options(-fno-sanitize=function)
  endif()
endif()
if(CORVANE_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz targets need clang (libFuzzer): configure with CXX=clang++ CC=clang")
  endif()
  # Coverage for libFuzzer everywhere; each fuzz program links the fuzzer itself and stops
  # at the first undefined-behaviour report (see fuzz/support).
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
