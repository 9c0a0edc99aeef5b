# SPDX-License-Identifier: MIT
# GoogleTest as GTest::gtest and GTest::gtest_main.
#
# A native build takes the installed package (libgtest-dev). A cross build
# cannot link the host's libraries, so it compiles GoogleTest for the
# target from the sources Debian's googletest package ships.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
  return()
endif()

set(TZL_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
  "GoogleTest sources compiled for the target in a cross build")
if(NOT EXISTS ${TZL_GOOGLETEST_SOURCE_DIR}/googletest/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources at ${TZL_GOOGLETEST_SOURCE_DIR}: "
    "install Debian's googletest package or set TZL_GOOGLETEST_SOURCE_DIR")
endif()

# Only the libraries: no GoogleMock, no install rules, no tests of its own.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# Its own CMake code picks Windows threads for mingw; it is linked
# statically like everything else.
set(BUILD_SHARED_LIBS OFF)
add_subdirectory(${TZL_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL
  SYSTEM)
# Our warning flags live on tzl_build_flags and never reach it; its own
# warnings are not ours to fix and would only bury ours.
foreach(target gtest gtest_main)
  target_compile_options(${target} PRIVATE -w)
endforeach()
