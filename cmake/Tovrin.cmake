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
  # Undefined behaviour stops the run as a crash does, so that libFuzzer keeps
  # the input; a report it recovered from would pass with no input kept.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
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
# Every GoogleTest case becomes a CTest test so a hang is caught by its own
# TIMEOUT. Suites named *Samples walk the real files under $TOVRIN_SAMPLES,
# whose number no build knows: they get TOVRIN_SAMPLES_TIMEOUT and the label
# "samples" instead of LABEL, so `ctest -L samples` runs them over another
# folder.
# The sources are compiled once into NAME_objects, which the fuzz seed program
# also links to reach the fixtures.
set(TOVRIN_SAMPLES_TIMEOUT 900)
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
  if(TARGET tovrin_testing AND NOT name STREQUAL "testing_tests")
    list(APPEND ARG_LIBS tovrin_testing)
  endif()
  add_library(${name}_objects OBJECT ${sources})
  target_compile_options(${name}_objects PRIVATE ${TOVRIN_WARNINGS})
  target_link_libraries(${name}_objects PUBLIC ${ARG_LIBS} GTest::gtest GTest::gmock)
  if(NOT ARG_MAIN)
    set(ARG_MAIN GTest::gtest_main)
  endif()
  add_executable(${name})
  target_link_libraries(${name} PRIVATE ${name}_objects ${ARG_MAIN})
  # CTest starts one process per case, so what a process pays before main
  # counts hundreds of times. A position-independent test program has its
  # pointers relocated at every start (over a million in the sanitizer build,
  # writing to every page of its data); a fixed-address one has none.
  target_link_options(${name} PRIVATE -no-pie)
  if(name MATCHES "_thread_tests$")
    set_property(GLOBAL APPEND PROPERTY TOVRIN_THREAD_SUITES ${name})
  endif()
  # Discovery runs when ctest starts, and again only after a rebuild. A fresh
  # process pays a page fault for every page of heap it first touches; with
  # huge pages for malloc (where the kernel offers them on request) that is a
  # few hundred times fewer.
  set(workdir ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR})
  set(variables GLIBC_TUNABLES=glibc.malloc.hugetlb=1 ${ARG_ENVIRONMENT})
  string(REPLACE ";" "\\;" variables "${variables}")
  set(environment ENVIRONMENT "${variables}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_FILTER "-*Samples.*"
    WORKING_DIRECTORY ${workdir}
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS ${ARG_LABEL} ${environment})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_FILTER "*Samples.*"
    WORKING_DIRECTORY ${workdir}
    PROPERTIES TIMEOUT ${TOVRIN_SAMPLES_TIMEOUT} LABELS samples ${environment})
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

# The entries of one kind in .ci/expected.txt whose option, if they name one,
# is ON in this build; each entry's fields (kind left out) joined by "|".
function(tovrin_expected kind out)
  set(list_file ${PROJECT_SOURCE_DIR}/.ci/expected.txt)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  file(STRINGS ${list_file} lines REGEX "^${kind}[ \t]")
  set(entries)
  foreach(line ${lines})
    string(STRIP "${line}" line)
    string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
    list(REMOVE_AT fields 0)
    list(LENGTH fields count)
    if(kind STREQUAL "library")
      set(option_at 2)
    else()
      set(option_at 1)
    endif()
    if(count GREATER option_at)
      list(GET fields ${option_at} option)
      if(NOT ${option})
        continue()
      endif()
    endif()
    list(JOIN fields "|" entry)
    list(APPEND entries "${entry}")
  endforeach()
  set(${out} ${entries} PARENT_SCOPE)
endfunction()

# Adds the folder of every expected library in the listed order; a folder or
# target that is missing stops the configure instead of leaving a gap.
# TOVRIN_ADDED_FOLDERS names the folders added.
macro(tovrin_add_expected_libraries)
  tovrin_expected(library _tovrin_libraries)
  set(TOVRIN_ADDED_FOLDERS)
  foreach(_entry ${_tovrin_libraries})
    string(REPLACE "|" ";" _fields "${_entry}")
    list(GET _fields 0 _target)
    list(GET _fields 1 _folder)
    if(NOT _folder IN_LIST TOVRIN_ADDED_FOLDERS)
      if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${_folder}/CMakeLists.txt)
        message(FATAL_ERROR "${_folder}/CMakeLists.txt is missing; .ci/expected.txt lists the library ${_target} there")
      endif()
      add_subdirectory(${_folder})
      list(APPEND TOVRIN_ADDED_FOLDERS ${_folder})
    endif()
    if(NOT TARGET ${_target})
      message(FATAL_ERROR "${_folder}/ defines no target ${_target}, which .ci/expected.txt lists")
    endif()
  endforeach()
endmacro()

# Every threaded suite listed is built, and every suite named *_thread_tests
# is listed, so none escapes the ThreadSanitizer run.
function(tovrin_check_thread_suites)
  if(TOVRIN_FUZZ)
    return()
  endif()
  tovrin_expected(threads expected)
  list(TRANSFORM expected REPLACE "\\|.*" "")
  get_property(built GLOBAL PROPERTY TOVRIN_THREAD_SUITES)
  tovrin_require_listed(threads expected built)
endfunction()

# Stops the configure unless the lists in the variables named by
# `listed_var` and `found_var` hold the same names: each listed one exists
# and each one that exists is listed.
function(tovrin_require_listed kind listed_var found_var)
  foreach(name ${${listed_var}})
    if(NOT name IN_LIST ${found_var})
      message(FATAL_ERROR "${kind} ${name} is listed in .ci/expected.txt but missing from the build")
    endif()
  endforeach()
  foreach(name ${${found_var}})
    if(NOT name IN_LIST ${listed_var})
      message(FATAL_ERROR "${kind} ${name} is not listed: add \"${kind} ${name}\" to .ci/expected.txt")
    endif()
  endforeach()
endfunction()
