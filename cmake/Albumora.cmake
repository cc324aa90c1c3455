# albumora_library(NAME SOURCES file... [DEPS target...] [PRIVATE_DEPS target...])
# A static library of the named sources (relative to the calling folder); its headers are
# included as "folder/Unit.h" from src/.
function(albumora_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# albumora_test(FOLDER [GUI] SOURCES file... DEPS target...): one GoogleTest executable for a
# tests/FOLDER, its tests prefixed "FOLDER.". With GUI every test runs in its own Xvfb display
# through xvfb-run, so CI and developers run GUI tests the same way; its main() creates the wxApp
# (tests/gui_main.cpp).
function(albumora_test folder)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;DEPS" ${ARGN})
  set(target ${folder}_tests)
  if(ARG_GUI)
    add_executable(${target} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/gui_main.cpp)
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
    set_target_properties(${target} PROPERTIES
      CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/tests/xvfb-run-test.sh")
  else()
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  endif()
  albumora_link_httplib(${target})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_compile_definitions(${target} PRIVATE
    ALBUMORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ALBUMORA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${target} TEST_PREFIX "${folder}." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# albumora_link_httplib(TARGET): the loopback test servers. Debian's cpp-httplib is a header plus
# a shared library built with TLS, zlib and brotli support; its classes change layout with those
# switches, so every user must compile the header with the library's own definitions.
function(albumora_link_httplib target)
  find_library(ALBUMORA_HTTPLIB cpp-httplib)
  if(NOT ALBUMORA_HTTPLIB)
    return()
  endif()
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(ALBUMORA_HTTPLIB_PC QUIET cpp-httplib)
  endif()
  target_link_libraries(${target} PRIVATE ${ALBUMORA_HTTPLIB})
  if(ALBUMORA_HTTPLIB_PC_FOUND)
    target_compile_options(${target} PRIVATE ${ALBUMORA_HTTPLIB_PC_CFLAGS_OTHER})
  else()
    target_compile_definitions(${target} PRIVATE CPPHTTPLIB_OPENSSL_SUPPORT CPPHTTPLIB_ZLIB_SUPPORT
                                                 CPPHTTPLIB_BROTLI_SUPPORT)
  endif()
endfunction()
