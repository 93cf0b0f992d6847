# Helpers shared by every library folder.
#
# qarn_library(NAME DEPS ...): a static library from src/**/*.cpp with its
# public headers in include/. Sources are globbed so that adding a module
# file needs no edit here.
# qarn_tests(NAME DEPS ...): one GoogleTest program per library from
# tests/*.cpp, each test case registered with CTest so `ctest -j` runs them
# in parallel. Every test program links qarn_test_support.
# qarn_test_support: tests/support, the test helpers shared across libraries
# (a temporary folder, the stub engine and its gate, synthetic speech). Its
# headers are header-only and use only what their includer links, so a
# library's tests pay only for the helpers they include.
# qarn_program(NAME): one of the two programs. Both are written to bin/ in
# the build folder and installed together into lib/corvane under the prefix,
# since the desktop program starts the engine from its own folder.
include(GoogleTest)

set(QARN_PROGRAM_OUTPUT_DIR "${CMAKE_BINARY_DIR}/bin")
set(QARN_PROGRAM_INSTALL_DIR "lib/corvane")

function(qarn_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

add_library(qarn_test_support INTERFACE)
target_include_directories(qarn_test_support INTERFACE ${CMAKE_SOURCE_DIR}/tests/support)

function(qarn_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT test_sources)
    return()
  endif()
  add_executable(${name}_tests ${test_sources})
  target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_DEPS} qarn_test_support
                                              GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name}_tests PRIVATE
    QARN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QARN_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)
endfunction()

function(qarn_program name)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${QARN_PROGRAM_OUTPUT_DIR}")
  install(TARGETS ${name} RUNTIME DESTINATION "${QARN_PROGRAM_INSTALL_DIR}")
endfunction()
