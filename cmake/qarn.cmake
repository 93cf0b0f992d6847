# Helpers shared by every library folder.
#
# qarn_library(NAME DEPS ... [FILE_UNITS] [OWN_BATCH FILES...]): a static library from
# src/**/*.cpp with its public headers in include/. Sources are globbed so
# that adding a module file needs no edit here. Its files compile eight at a
# time in one unit (qarn_unity_batches): nearly all of a file's compile time
# goes to the headers it shares with its neighbours (Asio's coroutines, the
# JSON library, fmt), so a batch parses them once instead of eight times.
# Names at file scope, even in an anonymous namespace, must therefore differ
# between the files of one library. FILE_UNITS keeps one unit per file, for
# libraries whose system headers define macros (X11's None, Status, Bool)
# that would leak into the next file of a batch. OWN_BATCH compiles the files
# it names (paths under the library's folder) as one unit apart from the
# others, for a program that needs only them: a program takes in a static
# library's objects whole, so a file in a batch brings its neighbours and the
# shared libraries they call along with it. PRECOMPILE parses the JSON
# library, Asio's coroutines and fmt once for the whole library, into a
# precompiled header: that pays for itself in a library of many batches that
# nearly all include them.
# qarn_tests(NAME DEPS ...): one GoogleTest program per library from
# tests/*.cpp, each test case registered with CTest so `ctest -j` runs them
# in parallel. Every test program links qarn_test_support.
# Test programs build fast rather than run fast: their code is optimised for
# debugging (-Og; the libraries they drive keep the release optimisation),
# and their files compile many at a time in one unit (qarn_unity_batches), so
# GoogleTest, Asio and the JSON library are parsed and instantiated once per
# batch instead of once per file. Names at file scope, even in an anonymous
# namespace, must therefore differ between the test files of one program.
# qarn_test_support: tests/support, the test helpers shared across libraries
# (a temporary folder, the stub engine and its gate, synthetic speech). Its
# headers are header-only and use only what their includer links, so a
# library's tests pay only for the helpers they include.
# qarn_benchmarks(NAME [SMOKE_FILTER REGEX] DEPS ...): one Google Benchmark
# program per library from bench/*.cpp, NAME_bench. Speed and memory goals
# live there, not in timed tests; CTest runs each program once, briefly (only
# the benchmarks SMOKE_FILTER names, when given), so that it keeps building
# and running. Read its figures by running it by hand.
# qarn_program(NAME): one of the two programs. Both are written to bin/ in
# the build folder and installed together into the bundle
# lib/Orvek.app/Contents/MacOS under the prefix, since the desktop program
# starts the engine from its own folder.
include(GoogleTest)

set(QARN_PROGRAM_OUTPUT_DIR "${CMAKE_BINARY_DIR}/bin")
set(QARN_BUNDLE_INSTALL_DIR "lib/Orvek.app")
set(QARN_PROGRAM_INSTALL_DIR "${QARN_BUNDLE_INSTALL_DIR}/Contents/MacOS")

# qarn_unity_batches(OUT_VAR TARGET SIZE FILES...): one generated source per
# SIZE files, each including its files by their path in the checkout. The
# paths are relative so that a clone in another folder generates the same
# text and reuses the cached objects; a batch is rewritten only when its list
# changes, and editing a file recompiles only its own batch.
function(qarn_unity_batches out_var target size)
  set(files ${ARGN})
  list(SORT files)
  set(batches "")
  set(text "")
  set(count 0)
  set(index 0)
  list(LENGTH files total)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${file})
    string(APPEND text "#include \"${relative}\"\n")
    math(EXPR count "${count} + 1")
    math(EXPR seen "${index} * ${size} + ${count}")
    if(count EQUAL size OR seen EQUAL total)
      set(batch ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches/batch_${index}.cpp)
      file(CONFIGURE OUTPUT ${batch} CONTENT "// Generated: source files compiled as one unit.\n${text}" @ONLY)
      list(APPEND batches ${batch})
      set(text "")
      set(count 0)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  set(${out_var} ${batches} PARENT_SCOPE)
endfunction()

set(QARN_LIBRARY_BATCH_SIZE 8)
set(QARN_LIBRARY_PRECOMPILED_HEADERS
  <nlohmann/json.hpp> <boost/asio/awaitable.hpp> <boost/asio/co_spawn.hpp> <fmt/format.h>
  <chrono> <filesystem> <functional> <map> <optional> <string> <thread> <vector>)
function(qarn_library name)
  cmake_parse_arguments(ARG "FILE_UNITS;PRECOMPILE" "" "DEPS;PRIVATE_DEPS;OWN_BATCH" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(ARG_FILE_UNITS)
    add_library(${name} STATIC ${sources})
  else()
    list(TRANSFORM ARG_OWN_BATCH PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE apart)
    set(batched ${sources})
    set(own_batch "")
    if(apart)
      list(REMOVE_ITEM batched ${apart})
      list(LENGTH apart apart_count)
      qarn_unity_batches(own_batch ${name}_own ${apart_count} ${apart})
    endif()
    qarn_unity_batches(batches ${name} ${QARN_LIBRARY_BATCH_SIZE} ${batched})
    add_library(${name} STATIC ${batches} ${own_batch} ${sources})
    set_source_files_properties(${sources} PROPERTIES HEADER_FILE_ONLY ON)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
    # Types of a file's anonymous namespace stay private to it in a batch.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(ARG_PRECOMPILE)
    target_precompile_headers(${name} PRIVATE ${QARN_LIBRARY_PRECOMPILED_HEADERS})
  endif()
endfunction()

add_library(qarn_test_support INTERFACE)
target_include_directories(qarn_test_support INTERFACE ${CMAKE_SOURCE_DIR}/tests/support)

# qarn_test_paths(TARGET NAME PATH ...): defines each NAME as PATH relative to
# the test program's folder (PATH may be a generator expression such as
# $<TARGET_FILE:...>); the tests resolve it with qarn_test::from_test_program
# (tests/support/test_paths.hpp). No absolute path reaches the compiler, so
# the cached test objects serve a clone in another folder too.
function(qarn_test_paths target)
  set(pairs ${ARGN})
  get_target_property(folder ${target} BINARY_DIR)
  while(pairs)
    list(POP_FRONT pairs name path)
    target_compile_definitions(${target} PRIVATE ${name}="$<PATH:RELATIVE_PATH,${path},${folder}>")
  endwhile()
endfunction()

# What nearly every test batch includes, directly or through the headers it
# tests: GoogleTest and GoogleMock, the JSON library, Asio's coroutines, fmt.
set(QARN_TEST_PRECOMPILED_HEADERS
  <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp> <boost/asio/awaitable.hpp> <boost/asio/co_spawn.hpp>
  <fmt/format.h> <chrono> <filesystem> <functional> <map> <optional> <string> <thread> <vector>)
# A test program of at least this many batches parses those headers once,
# into a precompiled header: that costs about as much as two batches' own
# parsing of them, so a smaller program parses them in each batch.
set(QARN_TEST_PRECOMPILE_MIN_BATCHES 4)

# Test files compile QARN_TEST_BATCH_SIZE to a unit: GoogleTest's and
# GoogleMock's templates and the headers the tests share are instantiated
# once for many files, which costs the largest test programs about a third
# less CPU than six files to a unit. A unit that size takes about 1.7 GB
# while it compiles, so at most QARN_TEST_BATCH_JOBS of them compile at once,
# whatever -j the build was given.
set(QARN_TEST_BATCH_SIZE 24 CACHE STRING "Test files compiled as one unit")
set(QARN_TEST_BATCH_JOBS 8 CACHE STRING "Test units compiled at once")
set_property(GLOBAL APPEND PROPERTY JOB_POOLS qarn_test_batches=${QARN_TEST_BATCH_JOBS})

function(qarn_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT test_sources)
    return()
  endif()
  qarn_unity_batches(batches ${name}_tests ${QARN_TEST_BATCH_SIZE} ${test_sources})
  add_executable(${name}_tests ${batches} ${test_sources})
  set_target_properties(${name}_tests PROPERTIES JOB_POOL_COMPILE qarn_test_batches)
  list(LENGTH batches batch_count)
  if(batch_count GREATER_EQUAL QARN_TEST_PRECOMPILE_MIN_BATCHES)
    target_precompile_headers(${name}_tests PRIVATE ${QARN_TEST_PRECOMPILED_HEADERS})
  endif()
  set_source_files_properties(${test_sources} PROPERTIES HEADER_FILE_ONLY ON)
  target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR})
  # A batch is one unit, so types of a test file's anonymous namespace are
  # private to it even though the file is included.
  target_compile_options(${name}_tests PRIVATE $<$<CONFIG:RelWithDebInfo>:-Og> -Wno-subobject-linkage)
  target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_DEPS} qarn_test_support
                                              GTest::gtest GTest::gmock GTest::gtest_main)
  qarn_test_paths(${name}_tests QARN_SOURCE_DIR ${CMAKE_SOURCE_DIR} QARN_BINARY_DIR ${CMAKE_BINARY_DIR})
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)
endfunction()

function(qarn_benchmarks name)
  cmake_parse_arguments(ARG "" "SMOKE_FILTER" "DEPS" ${ARGN})
  file(GLOB bench_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
  add_executable(${name}_bench ${bench_sources})
  target_link_libraries(${name}_bench PRIVATE ${name} ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  set(filter "")
  if(ARG_SMOKE_FILTER)
    set(filter "--benchmark_filter=${ARG_SMOKE_FILTER}")
  endif()
  add_test(NAME ${name}_bench COMMAND ${name}_bench --benchmark_min_time=0.01 ${filter})
endfunction()

function(qarn_program name)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${QARN_PROGRAM_OUTPUT_DIR}")
  install(TARGETS ${name} RUNTIME DESTINATION "${QARN_PROGRAM_INSTALL_DIR}")
endfunction()
