# Compiler settings shared by every target: warnings, ccache, sanitizers.

find_program(KS_CCACHE ccache)
if(KS_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${KS_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KS_CCACHE})
endif()

add_library(ks_warnings INTERFACE)
target_compile_options(ks_warnings INTERFACE -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>)
# Sources compiled as one unity batch are all "included files" to g++, so it warns about every
# class in a batch that has a member of a file-local type; harmless there.
if(KS_UNITY_BUILD)
  target_compile_options(ks_warnings INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endif()
if(KS_WERROR)
  target_compile_options(ks_warnings INTERFACE -Werror)
endif()

# lld links the test, tool, benchmark and fuzz programs (each carries the static libraries with
# their debug information) several times faster than the default linker.
option(KS_LLD "Link with lld when it is installed" ON)
find_program(KS_LLD_PROGRAM ld.lld)
if(KS_LLD AND KS_LLD_PROGRAM)
  add_link_options(-fuse-ld=lld)
endif()

# Debug information is kept compressed in objects, libraries and programs: a build tree takes
# about a third of the disk (each test, tool and benchmark program carries the static libraries'
# debug information). Debuggers and sanitizer reports read it as before.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-gz")
set(CMAKE_REQUIRED_LINK_OPTIONS "-gz")
check_cxx_source_compiles("int main() { return 0; }" KS_HAS_COMPRESSED_DEBUG)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(KS_HAS_COMPRESSED_DEBUG)
  add_compile_options(-gz)
  add_link_options(-gz)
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
