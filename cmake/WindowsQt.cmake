# SPDX-License-Identifier: MIT
# Qt for the Windows build of the window: a static Qt prefix for
# x86_64-w64-mingw32, unpacked from its archive into the build folder.
#
# The archive is checked before anything in it is used: its SHA-256 must be
# the one its SHA256SUMS names and the one this file pins. The pin decides;
# SHA256SUMS only catches a half-copied archive early. An archive remade
# with tools/windows/build-qt.sh gets its own sum: pass it as
# TZL_QT_WINDOWS_SHA256.
#
# After this file, find_package(Qt6) finds the Windows Qt and the host's
# Debian 12 moc, rcc and uic (qt6-base-dev-tools, the same 6.4.2).
include_guard(GLOBAL)

set(TZL_QT_WINDOWS_ARCHIVE
  "${CMAKE_SOURCE_DIR}/../shared/toolchains/qt-6.4.2-mingw-w64-static.tar.xz"
  CACHE FILEPATH "Static Qt for x86_64-w64-mingw32 (tools/windows/build-qt.sh makes it)")
set(TZL_QT_WINDOWS_SUMS "" CACHE FILEPATH
  "The SHA256SUMS file of the archive; empty: the one beside the archive")
set(TZL_QT_WINDOWS_SHA256 ea8a797cbcf8a1c0a872b061ac86aa5ceab1b2beefde0b4f25173783d5ed4804
  CACHE STRING "SHA-256 the Qt archive must have")

cmake_path(ABSOLUTE_PATH TZL_QT_WINDOWS_ARCHIVE NORMALIZE OUTPUT_VARIABLE _tzl_qt_archive)
cmake_path(GET _tzl_qt_archive FILENAME _tzl_qt_archive_name)
set(_tzl_qt_sums "${TZL_QT_WINDOWS_SUMS}")
if(_tzl_qt_sums STREQUAL "")
  cmake_path(GET _tzl_qt_archive PARENT_PATH _tzl_qt_sums)
  set(_tzl_qt_sums "${_tzl_qt_sums}/SHA256SUMS")
endif()

if(NOT EXISTS "${_tzl_qt_archive}")
  message(FATAL_ERROR "The Windows build needs the static Qt archive, and there is none at "
    "${_tzl_qt_archive}. Set TZL_QT_WINDOWS_ARCHIVE to where it is, or make it with "
    "tools/windows/build-qt.sh OUTDIR (about 40 minutes on 2 cores).")
endif()
if(NOT EXISTS "${_tzl_qt_sums}")
  message(FATAL_ERROR "No ${_tzl_qt_sums} beside the Qt archive: it cannot be checked. "
    "Set TZL_QT_WINDOWS_SUMS to the archive's SHA256SUMS file.")
endif()

# The line of SHA256SUMS that names the archive ("<sum>  <name>", or
# "<sum> *<name>" in binary mode).
file(STRINGS "${_tzl_qt_sums}" _tzl_qt_lines REGEX "^[0-9a-fA-F]+ [ *]${_tzl_qt_archive_name}$")
list(LENGTH _tzl_qt_lines _tzl_qt_count)
if(NOT _tzl_qt_count EQUAL 1)
  message(FATAL_ERROR "${_tzl_qt_sums} has no line for ${_tzl_qt_archive_name}")
endif()
string(REGEX REPLACE " .*" "" _tzl_qt_listed "${_tzl_qt_lines}")
string(TOLOWER "${_tzl_qt_listed}" _tzl_qt_listed)
string(TOLOWER "${TZL_QT_WINDOWS_SHA256}" _tzl_qt_pinned)

set(_tzl_qt_root "${CMAKE_BINARY_DIR}/qt-windows")
set(_tzl_qt_stamp "${_tzl_qt_root}/unpacked-from.sha256")
# The sum of an archive is taken once (13 MB, a fraction of a second) on
# each configure; an unpacked copy of the same sum is reused.
file(SHA256 "${_tzl_qt_archive}" _tzl_qt_actual)
if(NOT _tzl_qt_actual STREQUAL _tzl_qt_listed)
  message(FATAL_ERROR "The Qt archive ${_tzl_qt_archive} does not match its SHA256SUMS: "
    "it has ${_tzl_qt_actual}, ${_tzl_qt_sums} says ${_tzl_qt_listed}. Copy it again.")
endif()
if(NOT _tzl_qt_actual STREQUAL _tzl_qt_pinned)
  message(FATAL_ERROR "The Qt archive ${_tzl_qt_archive} is not the expected one: it has "
    "${_tzl_qt_actual}, the build expects ${_tzl_qt_pinned}. An archive remade on purpose is "
    "accepted with -DTZL_QT_WINDOWS_SHA256=<its sum>.")
endif()

set(_tzl_qt_unpacked "")
if(EXISTS "${_tzl_qt_stamp}")
  file(READ "${_tzl_qt_stamp}" _tzl_qt_unpacked)
endif()
file(GLOB _tzl_qt_prefix LIST_DIRECTORIES true "${_tzl_qt_root}/*/lib/cmake/Qt6/Qt6Config.cmake")
if(NOT _tzl_qt_unpacked STREQUAL _tzl_qt_actual OR NOT _tzl_qt_prefix)
  message(STATUS "Unpacking the Windows Qt from ${_tzl_qt_archive}")
  file(REMOVE_RECURSE "${_tzl_qt_root}")
  file(ARCHIVE_EXTRACT INPUT "${_tzl_qt_archive}" DESTINATION "${_tzl_qt_root}")
  file(GLOB _tzl_qt_prefix LIST_DIRECTORIES true "${_tzl_qt_root}/*/lib/cmake/Qt6/Qt6Config.cmake")
  if(NOT _tzl_qt_prefix)
    message(FATAL_ERROR "${_tzl_qt_archive} holds no Qt prefix (<top>/lib/cmake/Qt6)")
  endif()
  file(WRITE "${_tzl_qt_stamp}" "${_tzl_qt_actual}")
endif()
list(GET _tzl_qt_prefix 0 _tzl_qt_prefix)
cmake_path(GET _tzl_qt_prefix PARENT_PATH _tzl_qt_prefix) # lib/cmake/Qt6
cmake_path(GET _tzl_qt_prefix PARENT_PATH _tzl_qt_prefix) # lib/cmake
cmake_path(GET _tzl_qt_prefix PARENT_PATH _tzl_qt_prefix) # lib
cmake_path(GET _tzl_qt_prefix PARENT_PATH _tzl_qt_prefix)
set(TZL_QT_WINDOWS_PREFIX "${_tzl_qt_prefix}")

# The target's Qt from the prefix; the code generators from the host, which
# must be the same Qt version (Debian 12's qt6-base-dev-tools).
list(APPEND CMAKE_FIND_ROOT_PATH "${TZL_QT_WINDOWS_PREFIX}")
list(APPEND CMAKE_PREFIX_PATH "${TZL_QT_WINDOWS_PREFIX}")
set(Qt6_DIR "${TZL_QT_WINDOWS_PREFIX}/lib/cmake/Qt6" CACHE PATH "Qt 6 for the Windows target" FORCE)
set(QT_HOST_PATH /usr CACHE PATH "Where the host's Qt tools are")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH
  "Where the host's Qt tools' CMake packages are")
# Debian's rcc compresses with zstd where that is smaller, and the code it
# writes then calls into zstd support that this Qt was built without.
list(APPEND CMAKE_AUTORCC_OPTIONS --no-zstd)
