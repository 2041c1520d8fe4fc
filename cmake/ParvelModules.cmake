# Module helpers.
#
# parvel_module(NAME [DEPS mod...] [LIBS lib...] [APART file...])
#   Compiles every *.cpp below the calling folder (except *.main.cpp, which are
#   program entry points, and except subfolders that have a CMakeLists.txt of
#   their own: those are separate modules, added with add_subdirectory) into an
#   object library `pm_NAME`. DEPS names other
#   modules this one calls; LIBS names external libraries. With
#   PARVEL_MODULE_UNITY_BATCH set, the sources are compiled that many at a
#   time, but those named by APART (relative to the calling folder), which
#   stay on their own: they hold helpers of the same name as a neighbour's,
#   or stand-ins meant to give way to another source's definitions.
#
# parvel_test(NAME MODULES mod... [LIBS lib...] [SOURCES ...])
#   A GoogleTest executable `test_NAME` from the *.cpp of the calling folder,
#   linked with the named modules and everything they depend on. Each test folder
#   links only what it uses, so a half-finished module elsewhere never breaks it.
#
# parvel_bench(NAME MODULES mod... [LIBS lib...])
#   A Google Benchmark executable `bench_NAME`.
#
# All module objects together form the one static library `parvel_core`.
#
# With PARVEL_PRECOMPILE_HEADERS (the default), the headers most sources read
# (PARVEL_PCH_HEADERS: the standard library's text and containers, the Result
# type, the JSON value and record engine; for the test programs GoogleTest
# and the file streams as well) are compiled once per build: every module
# reuses the precompiled
# header of the target `parvel_pch_modules`, every test program that of
# `parvel_pch_tests` (the two are compiled with the modules' and the test
# programs' own flags; a precompiled header serves only compiles with the
# same flags). They are read before the source's own includes, so a source
# still has to include what it uses: a build with
# -DPARVEL_PRECOMPILE_HEADERS=OFF checks that. What a source sees that it did
# not include can take an unqualified call of its own: <filesystem> brings
# std::quoted, which a string argument finds before a source's own
# quoted(std::string_view). So the modules' list holds only what nearly every
# source reads anyway; every test source reads GoogleTest, which brings the
# streams and std::quoted already.
set(PARVEL_PCH_HEADERS
  <array> <cmath> <cstdint> <cstring> <map> <memory> <optional> <string> <string_view>
  <system_error> <tuple> <utility> <variant> <vector>
  [["platform/result.hpp"]] [["json/value.hpp"]] [["json/record.hpp"]])
set(PARVEL_PCH_EXTRA_parvel_pch_tests <gtest/gtest.h> <algorithm> <filesystem> <fstream> <functional> <sstream>)

# A target of one empty source whose only work is the precompiled header the
# others reuse.
function(parvel_pch_host target kind)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/pch/${target}.cpp
       CONTENT "// The precompiled header's own compile (cmake/ParvelModules.cmake).\n")
  if(kind STREQUAL "EXECUTABLE")
    # Compiled as a program's source is (position-independent executable
    # code); GoogleTest's main is its entry point.
    add_executable(${target} EXCLUDE_FROM_ALL ${PROJECT_BINARY_DIR}/pch/${target}.cpp)
  else()
    add_library(${target} OBJECT EXCLUDE_FROM_ALL ${PROJECT_BINARY_DIR}/pch/${target}.cpp)
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PRIVATE Threads::Threads ${ARGN})
  target_precompile_headers(${target} PRIVATE ${PARVEL_PCH_HEADERS} ${PARVEL_PCH_EXTRA_${target}})
endfunction()

function(parvel_add_subdirs root)
  file(GLOB children LIST_DIRECTORIES true ${root}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

function(parvel_module name)
  cmake_parse_arguments(M "" "" "DEPS;LIBS;INCLUDES;APART" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER srcs EXCLUDE REGEX "\\.main\\.cpp$")
  list(FILTER srcs EXCLUDE REGEX "/node_modules/")
  # A subfolder with its own CMakeLists.txt is a module of its own.
  file(GLOB_RECURSE nested LIST_DIRECTORIES false ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(n ${nested})
    get_filename_component(ndir ${n} DIRECTORY)
    list(FILTER srcs EXCLUDE REGEX "^${ndir}/")
  endforeach()
  if(srcs)
    add_library(pm_${name} OBJECT ${srcs})
    if(PARVEL_MODULE_UNITY_BATCH)
      set_target_properties(pm_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${PARVEL_MODULE_UNITY_BATCH})
      foreach(apart ${M_APART})
        set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${apart} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endforeach()
    endif()
    target_include_directories(pm_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${M_INCLUDES})
    target_link_libraries(pm_${name} PUBLIC Threads::Threads ${M_LIBS})
    if(PARVEL_PRECOMPILE_HEADERS)
      if(NOT TARGET parvel_pch_modules)
        parvel_pch_host(parvel_pch_modules LIBRARY)
      endif()
      target_precompile_headers(pm_${name} REUSE_FROM parvel_pch_modules)
    endif()
    set_property(GLOBAL APPEND PROPERTY PARVEL_OBJECT_MODULES ${name})
  else()
    add_library(pm_${name} INTERFACE)
    target_include_directories(pm_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${M_INCLUDES})
    target_link_libraries(pm_${name} INTERFACE Threads::Threads ${M_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY PARVEL_MODULES ${name})
  set_property(GLOBAL PROPERTY PARVEL_DEPS_${name} ${M_DEPS})
endfunction()

# Transitive closure of module names.
function(parvel_closure out)
  set(result "")
  set(todo ${ARGN})
  while(todo)
    list(POP_FRONT todo m)
    if(NOT m IN_LIST result)
      list(APPEND result ${m})
      get_property(deps GLOBAL PROPERTY PARVEL_DEPS_${m})
      list(APPEND todo ${deps})
    endif()
  endwhile()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(parvel_link_modules target)
  parvel_closure(mods ${ARGN})
  foreach(m ${mods})
    if(TARGET pm_${m})
      target_link_libraries(${target} PRIVATE pm_${m})
    else()
      message(FATAL_ERROR "${target}: unknown module ${m}")
    endif()
  endforeach()
endfunction()

function(parvel_finish_core)
  get_property(mods GLOBAL PROPERTY PARVEL_OBJECT_MODULES)
  set(objs "")
  set(libs "")
  foreach(m ${mods})
    list(APPEND objs $<TARGET_OBJECTS:pm_${m}>)
  endforeach()
  add_library(parvel_core STATIC ${objs})
  foreach(m ${mods})
    target_link_libraries(parvel_core PUBLIC $<TARGET_PROPERTY:pm_${m},INTERFACE_LINK_LIBRARIES>)
    target_include_directories(parvel_core PUBLIC $<TARGET_PROPERTY:pm_${m},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
endfunction()

function(parvel_test name)
  cmake_parse_arguments(T "" "" "MODULES;LIBS;SOURCES" ${ARGN})
  if(T_SOURCES)
    set(srcs ${T_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(test_${name} ${srcs})
  parvel_link_modules(test_${name} ${T_MODULES})
  target_link_libraries(test_${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock ${T_LIBS})
  target_compile_definitions(test_${name} PRIVATE
    PARVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    PARVEL_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    PARVEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # A build of its own kind may compile the test programs' own sources with
  # other flags (the sanitizer build: unoptimised, since they only call the
  # code under test) and several of them in one compile (they share most of
  # their headers and templates).
  if(PARVEL_TEST_COMPILE_OPTIONS)
    separate_arguments(test_options UNIX_COMMAND "${PARVEL_TEST_COMPILE_OPTIONS}")
    target_compile_options(test_${name} PRIVATE ${test_options})
  endif()
  if(PARVEL_TEST_UNITY_BATCH)
    set_target_properties(test_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${PARVEL_TEST_UNITY_BATCH})
  endif()
  if(PARVEL_PRECOMPILE_HEADERS)
    if(NOT TARGET parvel_pch_tests)
      parvel_pch_host(parvel_pch_tests EXECUTABLE GTest::gtest GTest::gtest_main GTest::gmock)
      if(PARVEL_TEST_COMPILE_OPTIONS)
        target_compile_options(parvel_pch_tests PRIVATE ${test_options})
      endif()
    endif()
    target_precompile_headers(test_${name} REUSE_FROM parvel_pch_tests)
  endif()
  # Every test runs the importers' own checks strictly: a check that would
  # repair a result in a writer's import fails the test instead.
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "PARVEL_STRICT_IMPORT_CHECKS=1")
endfunction()

function(parvel_bench name)
  cmake_parse_arguments(B "" "" "MODULES;LIBS;SOURCES" ${ARGN})
  if(B_SOURCES)
    set(srcs ${B_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(bench_${name} ${srcs})
  parvel_link_modules(bench_${name} ${B_MODULES})
  target_link_libraries(bench_${name} PRIVATE benchmark::benchmark ${B_LIBS})
  target_compile_definitions(bench_${name} PRIVATE PARVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()

# parvel_compile_with_gxx(TARGET)
#   In a build whose compiler is clang (the sanitizer build), compiles TARGET
#   with g++ all the same, without the precompiled header (clang's is of no
#   use to g++): qpdf's headers do not compile with clang 14 in C++20 mode
#   (its JSON class holds a std::vector of itself). Both compilers'
#   AddressSanitizer and UndefinedBehaviorSanitizer code calls the same
#   runtime, which clang links.
function(parvel_compile_with_gxx target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND TARGET ${target})
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      find_program(PARVEL_GXX NAMES g++ REQUIRED)
      set_target_properties(${target} PROPERTIES
        CXX_COMPILER_LAUNCHER "${CMAKE_COMMAND};-E;env;PARVEL_GXX=${PARVEL_GXX};${PROJECT_SOURCE_DIR}/cmake/with-gxx.sh"
        DISABLE_PRECOMPILE_HEADERS ON)
    endif()
  endif()
endfunction()

# parvel_library_soname(OUT NAME [HINTS dir...])
#   The soname of the shared library NAME (as find_library names it), read
#   from the library itself: for libraries the program opens only when it
#   first needs them.
function(parvel_library_soname out name)
  cmake_parse_arguments(L "" "" "HINTS" ${ARGN})
  find_library(PARVEL_LIBRARY_${name} NAMES ${name} REQUIRED HINTS ${L_HINTS})
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${PARVEL_LIBRARY_${name}} OUTPUT_VARIABLE dynamic
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCH "SONAME +([^ \n]+)" soname_line "${dynamic}")
  if(NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "no soname in ${PARVEL_LIBRARY_${name}}")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
