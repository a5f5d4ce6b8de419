# Build rules shared by every library folder.

# Flags for every target, ours or not: the simulation depends on exact IEEE
# single-precision results, so multiply-adds are never fused behind our back.
add_compile_options(-ffp-contract=off -fno-fast-math)

if(TARVO2_SANITIZE)
  set(TARVO2_SANITIZER_FLAGS
      -fsanitize=address,undefined,float-cast-overflow
      -fno-sanitize-recover=undefined,float-cast-overflow
      -fno-omit-frame-pointer)
  add_compile_options(${TARVO2_SANITIZER_FLAGS})
  add_link_options(${TARVO2_SANITIZER_FLAGS})
endif()

# Fuzz builds instrument every library for coverage, not only the fuzz
# programs, so that libFuzzer sees the edges of the parsers it drives.
if(TARVO2_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Linking sanitized test programs is a large part of a cold build; lld does
# it several times faster than ld.bfd.
option(TARVO2_LLD "Link with lld when it is installed" ON)
if(TARVO2_LLD AND NOT TARVO2_FUZZ)
  find_program(TARVO2_LLD_PROGRAM NAMES ld.lld ld.lld-14)
  if(TARVO2_LLD_PROGRAM)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Test programs in the sanitizer build: the libraries they test stay at -O1,
# the test code itself is compiled without optimisation and with line tables
# only (enough for sanitizer stack traces). Same sanitizers, half the work.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(TARVO2_TEST_COMPILE_OPTIONS -O0 -g1)
else()
  set(TARVO2_TEST_COMPILE_OPTIONS "")
endif()

# Every test program reuses one precompiled header of GoogleTest, GoogleMock
# and the standard headers most tests include. Built once by the
# tarvo2_test_pch target, which carries the same flags as the tests. GCC
# refuses a precompiled header when a macro it mentions is defined differently
# at use, so the header holds nothing whose macros vary between test programs
# (fmt, for one, is configured by FMT_SHARED, defined only where fmt is linked).
function(tarvo2_test_pch target)
  if(NOT TARGET tarvo2_test_pch)
    set(stub "${PROJECT_BINARY_DIR}/tarvo2_test_pch.cpp")
    if(NOT EXISTS "${stub}")
      file(WRITE "${stub}" "// Hosts the tests' precompiled header.\n")
    endif()
    add_library(tarvo2_test_pch STATIC "${stub}")
    target_link_libraries(tarvo2_test_pch PRIVATE GTest::gmock)
    target_compile_options(tarvo2_test_pch PRIVATE ${TARVO2_TEST_COMPILE_OPTIONS})
    tarvo2_warnings(tarvo2_test_pch)
    target_precompile_headers(tarvo2_test_pch PRIVATE
      <gmock/gmock.h> <gtest/gtest.h>
      <algorithm> <array> <cstdint> <cstring> <filesystem> <fstream> <functional>
      <map> <memory> <optional> <sstream> <string> <string_view> <unordered_map>
      <utility> <variant> <vector>)
  endif()
  target_precompile_headers(${target} REUSE_FROM tarvo2_test_pch)
endfunction()

# Warnings for our own code only.
function(tarvo2_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
  if(TARVO2_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# ---------------------------------------------------------------------------
# Per-area targets.
#
# Every documented area folder (for example lib/tarvo2-formats/src/qar or
# lib/tarvo2-core/src/challenge/lua) holds a CMakeLists.txt that calls
#
#   tarvo2_add_area(<target> [DEPS <targets>...] [TEST_DEPS <targets>...])
#
# The area's sources are every .cpp below its folder except those in
# sub-folders that are areas of their own. By their suffix:
#   *_test.cpp   one GoogleTest executable <target>_tests, registered with CTest
#   *_fuzz.cpp   one libFuzzer program each (fuzz preset only)
#   *_bench.cpp  one Google Benchmark program each (when TARVO2_BENCH)
# Tests, fuzz targets and benchmarks link the area, its TEST_DEPS (fixture
# writers, reference implementations) and nothing else. DEPS must name every
# target whose headers the area includes: tools/check_layers.py reads these
# lists and fails on an include that they do not allow.
#
# A library's fixture writers (its testing/ folder) call
#   tarvo2_add_testing(<target> [DEPS <targets>...])
# and are linked by the TEST_DEPS of the areas that use them.
#
# A library folder's own CMakeLists.txt calls tarvo2_add_areas() to add every
# area folder and its testing/ folder below it.

function(tarvo2__area_sources out_sources out_tests out_fuzz out_bench)
  set(dir "${CMAKE_CURRENT_SOURCE_DIR}")
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  # Sub-folders that are areas of their own keep their files.
  file(GLOB_RECURSE sub_lists CONFIGURE_DEPENDS "${dir}/*/CMakeLists.txt")
  foreach(list_file IN LISTS sub_lists)
    get_filename_component(sub_dir "${list_file}" DIRECTORY)
    list(FILTER all_sources EXCLUDE REGEX "^${sub_dir}/")
  endforeach()
  set(sources "")
  set(tests "")
  set(fuzz "")
  set(bench "")
  foreach(f IN LISTS all_sources)
    if(f MATCHES "_test\\.cpp$")
      list(APPEND tests "${f}")
    elseif(f MATCHES "_fuzz\\.cpp$")
      list(APPEND fuzz "${f}")
    elseif(f MATCHES "_bench\\.cpp$")
      list(APPEND bench "${f}")
    else()
      list(APPEND sources "${f}")
    endif()
  endforeach()
  set(${out_sources} "${sources}" PARENT_SCOPE)
  set(${out_tests} "${tests}" PARENT_SCOPE)
  set(${out_fuzz} "${fuzz}" PARENT_SCOPE)
  set(${out_bench} "${bench}" PARENT_SCOPE)
endfunction()

function(tarvo2__add_tests target tests)
  if(NOT TARVO2_TESTS OR NOT tests)
    return()
  endif()
  add_executable(${target}_tests ${tests})
  target_include_directories(${target}_tests PRIVATE "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${target}_tests PRIVATE
    ${target} ${ARGN} GTest::gmock GTest::gtest_main)
  target_compile_options(${target}_tests PRIVATE ${TARVO2_TEST_COMPILE_OPTIONS})
  tarvo2_warnings(${target}_tests)
  tarvo2_test_pch(${target}_tests)
  gtest_discover_tests(${target}_tests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    PROPERTIES ENVIRONMENT "TARVO2_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# The static library of an area or a testing folder; an interface library
# when the folder holds only headers.
function(tarvo2__add_library target sources)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${target} PUBLIC ${ARGN})
    tarvo2_warnings(${target})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARGN})
  endif()
endfunction()

function(tarvo2_add_area target)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  tarvo2__area_sources(sources tests fuzz bench)

  tarvo2__add_library(${target} "${sources}" ${ARG_DEPS})

  tarvo2__add_tests(${target} "${tests}" ${ARG_TEST_DEPS})

  if(TARVO2_FUZZ)
    foreach(src IN LISTS fuzz)
      get_filename_component(name "${src}" NAME_WE)
      add_executable(${name} "${src}")
      target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
      target_link_libraries(${name} PRIVATE ${target} ${ARG_TEST_DEPS})
      target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
      target_link_options(${name} PRIVATE -fsanitize=fuzzer)
      tarvo2_warnings(${name})
    endforeach()
  endif()

  if(TARVO2_BENCH)
    foreach(src IN LISTS bench)
      get_filename_component(name "${src}" NAME_WE)
      add_executable(${name} "${src}")
      target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
      target_link_libraries(${name} PRIVATE
        ${target} ${ARG_TEST_DEPS} benchmark::benchmark_main)
      tarvo2_warnings(${name})
    endforeach()
  endif()
endfunction()

function(tarvo2_add_testing target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  tarvo2__area_sources(sources tests fuzz bench)
  tarvo2__add_library(${target} "${sources}" ${ARG_DEPS})
  tarvo2__add_tests(${target} "${tests}")
endfunction()

# Adds every area folder (one holding a CMakeLists.txt) below the calling
# library folder's src/ and its testing/ folder.
function(tarvo2_add_areas)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/src/CMakeLists.txt"
    "${CMAKE_CURRENT_SOURCE_DIR}/src/*/CMakeLists.txt"
    "${CMAKE_CURRENT_SOURCE_DIR}/testing/CMakeLists.txt")
  list(SORT lists)
  foreach(list_file IN LISTS lists)
    get_filename_component(sub_dir "${list_file}" DIRECTORY)
    add_subdirectory("${sub_dir}")
  endforeach()
endfunction()
