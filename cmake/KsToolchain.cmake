# Compiler settings shared by every target: warnings, ccache, sanitizers.

find_program(KS_CCACHE ccache)
if(KS_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${KS_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KS_CCACHE})
endif()

add_library(ks_warnings INTERFACE)
target_compile_options(ks_warnings INTERFACE -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>)
if(KS_WERROR)
  target_compile_options(ks_warnings INTERFACE -Werror)
endif()

if(KS_SANITIZE)
  add_compile_options(-fsanitize=${KS_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${KS_SANITIZE})
endif()

if(KS_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KS_BUILD_FUZZ needs clang (configure with CC=clang CXX=clang++)")
  endif()
  # Every library is instrumented for coverage; the fuzz programs add the libFuzzer driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
