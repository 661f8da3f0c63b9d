# parimonde_module(NAME SOURCES ... DEPS ...): a module library whose includes start at the root.
function(parimonde_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  if(M_SOURCES)
    add_library(${name} STATIC ${M_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${M_DEPS})
  else()
    # Headers only so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${M_DEPS})
  endif()
endfunction()

# parimonde_test(NAME SOURCES ... DEPS ...): one GoogleTest binary, its cases registered with CTest.
function(parimonde_test name)
  if(NOT PARIMONDE_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES)
endfunction()

# parimonde_bench(NAME SOURCES ... DEPS ...): a Google Benchmark program run by `make bench`.
function(parimonde_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_DEPS} benchmark::benchmark)
endfunction()

# parimonde_folder_module(NAME DEPS ...): a module made of every *.cpp in the calling
# folder; each tests/*_test.cpp becomes its own test binary NAME_<file>, so one unfinished
# test file never stops the others from building.
function(parimonde_folder_module name)
  cmake_parse_arguments(M "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  parimonde_module(${name} SOURCES ${sources} DEPS ${M_DEPS})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  foreach(t ${tests})
    get_filename_component(stem ${t} NAME_WE)
    parimonde_test(${name}_${stem} SOURCES ${t} DEPS ${name} ${M_TEST_DEPS})
  endforeach()
endfunction()
