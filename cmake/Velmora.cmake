# Dependencies and helper functions shared by every subsystem.

find_package(PkgConfig REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

# The Debian shared build of cpp-httplib is compiled with these switches; a translation
# unit that includes httplib.h with other switches would disagree with it on class layout.
# Applying them to everything keeps precompiled headers reusable across targets.
add_compile_definitions(CPPHTTPLIB_OPENSSL_SUPPORT CPPHTTPLIB_ZLIB_SUPPORT CPPHTTPLIB_BROTLI_SUPPORT)

# Two precompiled headers, each shared by the targets that opt in: the standard library, fmt
# and nlohmann/json for every target by default, and the standard library and fmt alone for
# libraries that build no JSON (velmora_library(... PCH std)). httplib.h is in neither: few
# files include it, and every header in a precompiled header is loaded by every file of the
# target (a small file compiled in 3.4 s with httplib and json in it, 0.8 s without). Heavy
# headers (json, httplib) never appear in widely included project headers either.
set(VELMORA_PCH_STD <string> <string_view> <vector> <map> <unordered_map> <memory> <mutex> <optional>
    <functional> <chrono> <thread> <atomic> <fmt/format.h>)
add_library(velmora_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/pch_anchor.cpp)
target_link_libraries(velmora_pch PUBLIC nlohmann_json::nlohmann_json fmt::fmt)
target_precompile_headers(velmora_pch PRIVATE ${VELMORA_PCH_STD} <nlohmann/json.hpp>)
add_library(velmora_pch_std STATIC ${CMAKE_SOURCE_DIR}/cmake/pch_anchor.cpp)
target_link_libraries(velmora_pch_std PUBLIC fmt::fmt)
target_precompile_headers(velmora_pch_std PRIVATE ${VELMORA_PCH_STD})

# velmora_use_pch(target [std]): the precompiled header with json, or the one without.
function(velmora_use_pch target)
  if(ARGC GREATER 1 AND ARGV1 STREQUAL "std")
    target_precompile_headers(${target} REUSE_FROM velmora_pch_std)
  else()
    target_precompile_headers(${target} REUSE_FROM velmora_pch)
  endif()
endfunction()

# velmora_library(name SOURCES ... DEPS ... [PCH std]): a static library for one subsystem.
function(velmora_library name)
  cmake_parse_arguments(ARG "" "PCH" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  velmora_use_pch(${name} ${ARG_PCH})
endfunction()

# velmora_unit_test(name SOURCES ... DEPS ...): a GoogleTest executable registered with
# CTest under the label "unit"; the sanitizer build builds and runs only these.
include(GoogleTest)
find_package(GTest REQUIRED)
if(NOT TARGET unit_tests)
  add_custom_target(unit_tests)
endif()
function(velmora_unit_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit)
  velmora_use_pch(${name})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS unit
                       ENVIRONMENT "VELMORA_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  add_dependencies(unit_tests ${name})
endfunction()
