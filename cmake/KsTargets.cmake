# Helpers that give every component library, test suite, tool, benchmark and fuzz target one shape.

# ks_library(NAME ks-assets DEPS ...): a static library from src/*.cpp with its public headers in include/.
function(ks_library)
  cmake_parse_arguments(A "" "NAME" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${A_NAME} STATIC ${srcs})
  target_include_directories(${A_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${A_NAME} PUBLIC ${A_DEPS} PRIVATE ks_warnings ${A_PRIVATE_DEPS})
  set_target_properties(${A_NAME} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  set_property(GLOBAL APPEND PROPERTY KS_ALL_LIBS ${A_NAME})
  if(KS_BUILD_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/CMakeLists.txt)
    add_subdirectory(tests)
  endif()
endfunction()

# ks_test(NAME ks-assets-tests DEPS ... [AREAS archive install ...]): one GoogleTest program from the
# *.cpp files of the current folder and of its area folders; the helpers at the top of the folder are
# included by their plain names from every area.
function(ks_test)
  cmake_parse_arguments(A "" "NAME" "DEPS;LABELS;AREAS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(area IN LISTS A_AREAS)
    file(GLOB area_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${area}/*.cpp)
    if(NOT area_srcs)
      message(FATAL_ERROR "${A_NAME}: the test area '${area}' holds no tests")
    endif()
    list(APPEND srcs ${area_srcs})
  endforeach()
  add_executable(${A_NAME} ${srcs})
  target_include_directories(${A_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} ks-testsupport GTest::gtest GTest::gtest_main ks_warnings)
  gtest_discover_tests(${A_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${A_LABELS}")
endfunction()

# ks_fuzz(NAME fuzz-hvpak SOURCES x.cpp DEPS ...): a libFuzzer target.
function(ks_fuzz)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_compile_options(${A_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${A_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} ks_warnings)
endfunction()
