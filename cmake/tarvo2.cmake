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

# Warnings for our own code only.
function(tarvo2_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
  if(TARVO2_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# tarvo2_add_library(<target> <folder> [DEPS <libs>...])
#
# One static library per folder: every .cpp under <folder>/src that is not a
# test. <folder>/testing (if present) becomes <target>_testing, a library of
# fixture writers for tests. Tests (*_test.cpp beside the code) form one
# GoogleTest executable <target>_tests registered with CTest.
function(tarvo2_add_library target folder)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  set(dir "${PROJECT_SOURCE_DIR}/${folder}")
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS "${dir}/src/*.cpp")
  set(sources "")
  set(tests "")
  foreach(f IN LISTS all_sources)
    if(f MATCHES "_test\\.cpp$")
      list(APPEND tests "${f}")
    else()
      list(APPEND sources "${f}")
    endif()
  endforeach()

  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    tarvo2_warnings(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()

  set_property(GLOBAL APPEND PROPERTY TARVO2_LIBRARIES ${target})

  set(testing_target "")
  file(GLOB_RECURSE testing_sources CONFIGURE_DEPENDS "${dir}/testing/*.cpp")
  list(FILTER testing_sources EXCLUDE REGEX "_test\\.cpp$")
  if(testing_sources)
    set(testing_target ${target}_testing)
    add_library(${testing_target} STATIC ${testing_sources})
    target_link_libraries(${testing_target} PUBLIC ${target})
    tarvo2_warnings(${testing_target})
    set_property(GLOBAL APPEND PROPERTY TARVO2_TESTING_LIBRARIES ${testing_target})
  endif()

  file(GLOB_RECURSE testing_tests CONFIGURE_DEPENDS "${dir}/testing/*_test.cpp")
  list(APPEND tests ${testing_tests})
  if(TARVO2_TESTS AND tests)
    add_executable(${target}_tests ${tests})
    target_link_libraries(${target}_tests PRIVATE
      ${target} ${testing_target} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest_main)
    tarvo2_warnings(${target}_tests)
    gtest_discover_tests(${target}_tests
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
      PROPERTIES ENVIRONMENT "TARVO2_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endif()
endfunction()

# Programs built from one source file each (benchmarks, fuzz targets), linked
# against every library so that they can reach whatever they measure.
function(tarvo2_single_file_programs glob_pattern suffix)
  cmake_parse_arguments(ARG "" "" "LIBS;OPTIONS" ${ARGN})
  get_property(libs GLOBAL PROPERTY TARVO2_LIBRARIES)
  # The fixture writers too: benchmarks and fuzz seeds build their inputs
  # with the same writers as the tests.
  get_property(testing_libs GLOBAL PROPERTY TARVO2_TESTING_LIBRARIES)
  list(APPEND libs ${testing_libs})
  file(GLOB programs CONFIGURE_DEPENDS "${glob_pattern}")
  foreach(src IN LISTS programs)
    get_filename_component(name "${src}" NAME_WE)
    add_executable(${name} "${src}")
    target_link_libraries(${name} PRIVATE ${libs} ${ARG_LIBS})
    target_compile_options(${name} PRIVATE ${ARG_OPTIONS})
    target_link_options(${name} PRIVATE ${ARG_OPTIONS})
    tarvo2_warnings(${name})
  endforeach()
endfunction()
