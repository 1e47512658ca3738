# Shared build rules: warnings, sanitizers, and one helper per kind of target.

set(TOVRIN_WARNINGS -Wall -Wextra -Wpedantic)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # g++ 12 reports restrict and overflow faults inside libstdc++'s own string
  # and vector code once optimised (GCC bugs 105329, 105651); they are not ours.
  list(APPEND TOVRIN_WARNINGS -Wno-restrict -Wno-stringop-overflow)
endif()
if(TOVRIN_WERROR)
  list(APPEND TOVRIN_WARNINGS -Werror)
endif()

if(TOVRIN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
if(TOVRIN_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(TOVRIN_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(GTest REQUIRED)
include(GoogleTest)

# tovrin_library(NAME [DEPS target...] [PUBLIC_DEPS target...])
# Sources are every .cpp below the folder except tests/; headers are included
# from the repository root as "folder/Header.hpp".
function(tovrin_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PUBLIC_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/tests/")
  if(NOT sources)
    # A folder whose code is headers only so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_DEPS} ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${TOVRIN_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
endfunction()

# tovrin_tests(NAME LIBS target... [DIR subfolder] [LABEL label] [TIMEOUT seconds]
#              [MAIN target] [ENVIRONMENT VAR=value...])
# DIR defaults to tests/ (less tests/threads/); suites that start threads go in
# tests/threads/ under a target named *_thread_tests with LABEL threads.
# MAIN names a library holding main() in place of GoogleTest's (a widget
# suite's makes its QApplication first); ENVIRONMENT is set on every case.
# Every GoogleTest
# case becomes a CTest test so a hang is caught by its own TIMEOUT.
function(tovrin_tests name)
  cmake_parse_arguments(ARG "" "TIMEOUT;LABEL;DIR;MAIN" "LIBS;ENVIRONMENT" ${ARGN})
  if(TOVRIN_FUZZ)
    return()
  endif()
  if(NOT ARG_DIR)
    set(ARG_DIR tests)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.cpp)
  if(ARG_DIR STREQUAL "tests")
    list(FILTER sources EXCLUDE REGEX "/tests/threads/")
  endif()
  if(NOT sources)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(NOT ARG_LABEL)
    set(ARG_LABEL toolkit)
  endif()
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${TOVRIN_WARNINGS})
  if(TARGET tovrin_testing AND NOT name STREQUAL "testing_tests")
    list(APPEND ARG_LIBS tovrin_testing)
  endif()
  if(NOT ARG_MAIN)
    set(ARG_MAIN GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock ${ARG_MAIN})
  set(properties TIMEOUT ${ARG_TIMEOUT} LABELS ${ARG_LABEL})
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}
    PROPERTIES ${properties})
endfunction()

# Every toolkit library that exists in this build, the hub first, for the
# programs (benchmarks, fuzz targets) that may touch any of them.
function(tovrin_toolkits out)
  set(found)
  foreach(lib tovrin_import_hub tovrin_avb tovrin_aaf tovrin_xmeml tovrin_edl tovrin_otio tovrin_platform)
    if(TARGET ${lib})
      list(APPEND found ${lib})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
