# Helpers shared by every target of the tree.

# Warnings for our own code; third-party headers come in as system headers.
function(kv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# kv_glob_sources(<out> <globs...>): the files below this folder that match,
# sorted; globbed again at build time so that a new file is picked up.
function(kv_glob_sources out)
  set(files)
  foreach(pattern IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
    list(APPEND files ${found})
  endforeach()
  list(SORT files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# kv_library(<name> SHARED|STATIC|OBJECT SOURCES <globs...> [UNITY])
# Sources are globbed so that adding a file needs no edit here.
function(kv_library name type)
  cmake_parse_arguments(A "UNITY" "" "SOURCES" ${ARGN})
  kv_glob_sources(files ${A_SOURCES})
  if(NOT files)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "// no sources yet\n")
    set(files ${stub})
  endif()
  add_library(${name} ${type} ${files})
  kv_warnings(${name})
  if(A_UNITY AND KV_UNITY_BUILD)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 12)
  endif()
endfunction()

# How long one test case may run before ctest stops it. Sanitizer runs raise
# it along with the tests' own waits (KV_TEST_TIME_SCALE).
set(KV_TEST_TIMEOUT 300 CACHE STRING "Seconds one test case may run")

# kv_test(<name> LABEL <label> SOURCES <globs...> LINK <targets...> [SOLO <files...>] [RESOURCE_LOCK <lock>])
# One GoogleTest executable; every case it holds carries the label, so
# `ctest -L <label>` runs one area. Cases of executables that share a
# resource lock never run at the same time. The sources are compiled a few
# to a unit (their heavy headers parsed once); SOLO names the sources whose
# file-scope names clash with a neighbour's, compiled on their own.
function(kv_test name)
  if(NOT KV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "LABEL;RESOURCE_LOCK" "SOURCES;LINK;SOLO" ${ARGN})
  kv_glob_sources(files ${A_SOURCES})
  if(NOT files)
    return()
  endif()
  add_executable(${name} ${files})
  kv_warnings(${name})
  target_link_libraries(${name} PRIVATE ${A_LINK} kvtest_support GTest::gmock GTest::gtest_main)
  if(KV_UNITY_BUILD)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # Fixtures in anonymous namespaces are included into the batch's source,
    # which GCC takes for a header and warns about every TEST_F on them.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
    if(A_SOLO)
      set_source_files_properties(${A_SOLO} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endif()
  set(lock)
  if(A_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${A_RESOURCE_LOCK})
  endif()
  if(KV_PCH)
    # Every test source includes GoogleTest: parsed once per program instead
    # of once per source (KV_PCH=OFF to compare).
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
    if(CCACHE_PROGRAM)
      target_compile_options(${name} PRIVATE -fpch-preprocess)
    endif()
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${A_LABEL}" TIMEOUT ${KV_TEST_TIMEOUT} ${lock}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# kv_fuzzers(<group> INSTRUMENT <libraries...> TARGETS <names...> LINK <targets...> [INCLUDE <dirs...>])
# libFuzzer programs, one per <name>.cpp beside the caller, built only on
# request and with clang (-DKV_BUILD_FUZZ=ON); the INSTRUMENT libraries get
# the coverage instrumentation. `cmake --build build-fuzz --target <group>`
# builds them.
function(kv_fuzzers group)
  cmake_parse_arguments(A "" "" "INSTRUMENT;TARGETS;LINK;INCLUDE" ${ARGN})
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KV_BUILD_FUZZ needs clang (libFuzzer)")
  endif()
  foreach(library IN LISTS A_INSTRUMENT)
    target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link)
  endforeach()
  foreach(target IN LISTS A_TARGETS)
    add_executable(${target} ${target}.cpp)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    if(A_INCLUDE)
      target_include_directories(${target} PRIVATE ${A_INCLUDE})
    endif()
    target_link_libraries(${target} PRIVATE ${A_LINK})
  endforeach()
  add_custom_target(${group} DEPENDS ${A_TARGETS})
endfunction()
