# Helpers that give every component library, test suite, tool, benchmark and fuzz target one shape.

# ks_unity(TARGET [ALONE file.cpp ...]): batch the target's sources when unity builds are on. The
# ALONE sources (paths relative to the current folder) are compiled on their own: their file-local
# names clash with those of another source of the target. Better rename the clashing names; ALONE
# is for what cannot be renamed cheaply.
function(ks_unity target)
  cmake_parse_arguments(A "" "" "ALONE" ${ARGN})
  if(KS_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KS_UNITY_BATCH})
    foreach(src IN LISTS A_ALONE)
      set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${src} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
  endif()
endfunction()

# ks_library(NAME ks-assets DEPS ... [ALONE src/x.cpp]): a static library from src/*.cpp with its public headers in include/.
function(ks_library)
  cmake_parse_arguments(A "" "NAME" "DEPS;PRIVATE_DEPS;ALONE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${A_NAME} STATIC ${srcs})
  target_include_directories(${A_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${A_NAME} PUBLIC ${A_DEPS} PRIVATE ks_warnings ${A_PRIVATE_DEPS})
  set_target_properties(${A_NAME} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  ks_unity(${A_NAME} ALONE ${A_ALONE})
  set_property(GLOBAL APPEND PROPERTY KS_ALL_LIBS ${A_NAME})
  if(KS_BUILD_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/CMakeLists.txt)
    add_subdirectory(tests)
  endif()
endfunction()

# ks_test(NAME ks-assets-tests DEPS ... [AREAS archive install ...] [ALONE x.cpp]): one GoogleTest program from the
# *.cpp files of the current folder and of its area folders; the helpers at the top of the folder are
# included by their plain names from every area.
function(ks_test)
  cmake_parse_arguments(A "" "NAME" "DEPS;LABELS;AREAS;ALONE" ${ARGN})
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
  ks_unity(${A_NAME} ALONE ${A_ALONE})
  # A test that hangs fails after 10 minutes instead of holding the run.
  gtest_discover_tests(${A_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${A_LABELS}" TIMEOUT 600)
  # The programs that hold tests named "...Concurrent..." make up ks-concurrent-tests, the part
  # of the suite the ThreadSanitizer build compiles and runs.
  foreach(src IN LISTS srcs)
    file(STRINGS ${src} concurrent REGEX "TEST(_F|_P)?\\(.*Concurrent")
    if(concurrent)
      add_dependencies(ks-concurrent-tests ${A_NAME})
      break()
    endif()
  endforeach()
endfunction()

# ks_fuzz(NAME fuzz-hvpak SOURCES x.cpp DEPS ...): a libFuzzer target.
function(ks_fuzz)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_compile_options(${A_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${A_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} ks_warnings)
  add_dependencies(ks-fuzzers ${A_NAME})
endfunction()
