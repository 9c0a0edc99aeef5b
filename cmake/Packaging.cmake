# SPDX-License-Identifier: MIT
# Installation and the Debian package. src/app installs the program into
# bin/; this file adds the freedesktop menu entry and the icon theme's
# icons, and makes CPack build a .deb from the same install rules:
#
#   cmake --install build/release --prefix /usr/local
#   cd build/release && cpack -G DEB
#
# Run as a script (cmake -P) it checks an install tree instead; the test
# e2e.install_tree does that.

# --- the check of an install tree (script mode) ----------------------------------
# Installs the build at TZL_CHECK_BUILD_DIR into the empty folder
# TZL_CHECK_PREFIX and checks that exactly the program, the menu entry and the
# icons of resources/icons/hicolor (under TZL_CHECK_SOURCE_DIR) arrive, each of
# its kind: an ELF executable, a valid .desktop file that names them, PNGs of
# their folder's size. TZL_DESKTOP_FILE_VALIDATE, when set, validates the entry.
if(CMAKE_SCRIPT_MODE_FILE)
  set(failures "")
  # check(MESSAGE CONDITION...): records MESSAGE when the condition is false.
  function(check message)
    if(NOT (${ARGN}))
      set(failures ${failures} "${message}" PARENT_SCOPE)
    endif()
  endfunction()

  file(REMOVE_RECURSE "${TZL_CHECK_PREFIX}")
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${TZL_CHECK_BUILD_DIR}"
                          --prefix "${TZL_CHECK_PREFIX}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
  endif()

  # Exactly these files, nothing more: anything else would land in the package.
  set(program bin/tarnwick_setup)
  set(entry share/applications/tarnwick_setup.desktop)
  file(GLOB icon_dirs RELATIVE "${TZL_CHECK_SOURCE_DIR}/resources/icons/hicolor"
    "${TZL_CHECK_SOURCE_DIR}/resources/icons/hicolor/*x*")
  list(LENGTH icon_dirs icon_count)
  check("no icon sizes found under resources/icons/hicolor" icon_count GREATER 0)
  set(expected ${program} ${entry})
  foreach(dir IN LISTS icon_dirs)
    list(APPEND expected share/icons/hicolor/${dir}/apps/tarnwick_setup.png)
  endforeach()
  file(GLOB_RECURSE installed RELATIVE "${TZL_CHECK_PREFIX}" "${TZL_CHECK_PREFIX}/*")
  list(SORT expected)
  list(SORT installed)
  if(NOT installed STREQUAL expected)
    set(extra ${installed})
    list(REMOVE_ITEM extra ${expected})
    set(missing ${expected})
    if(installed)
      list(REMOVE_ITEM missing ${installed})
    endif()
    list(JOIN missing ", " missing)
    list(JOIN extra ", " extra)
    list(APPEND failures "other files than expected, missing: [${missing}], unexpected: [${extra}]")
  endif()

  # The program: an ELF file that its owner may run.
  if(EXISTS "${TZL_CHECK_PREFIX}/${program}")
    file(READ "${TZL_CHECK_PREFIX}/${program}" magic HEX LIMIT 4)
    check("${program} is no ELF file" magic STREQUAL "7f454c46")
    execute_process(COMMAND test -x "${TZL_CHECK_PREFIX}/${program}" RESULT_VARIABLE not_executable)
    check("${program} is not executable" not_executable EQUAL 0)
  endif()

  # The menu entry names what was installed, and is valid.
  if(EXISTS "${TZL_CHECK_PREFIX}/${entry}")
    file(STRINGS "${TZL_CHECK_PREFIX}/${entry}" lines)
    foreach(wanted "Name=Zolvane Setup Download" "Exec=tarnwick_setup" "Icon=tarnwick_setup"
                   "Type=Application")
      list(FIND lines "${wanted}" at)
      check("${entry} lacks the line '${wanted}'" at GREATER -1)
    endforeach()
    if(TZL_DESKTOP_FILE_VALIDATE)
      execute_process(COMMAND "${TZL_DESKTOP_FILE_VALIDATE}" "${TZL_CHECK_PREFIX}/${entry}"
        RESULT_VARIABLE invalid OUTPUT_VARIABLE report ERROR_VARIABLE report)
      # It reports hints on success too; only its status counts.
      check("desktop-file-validate refuses ${entry}: ${report}" invalid EQUAL 0)
    else()
      message(STATUS "desktop-file-validate is not installed; the entry's lines were checked only")
    endif()
  endif()

  # Each icon is a PNG of the size its folder names (IHDR width and height,
  # RFC 2083 section 4.1.1).
  foreach(dir IN LISTS icon_dirs)
    set(icon "${TZL_CHECK_PREFIX}/share/icons/hicolor/${dir}/apps/tarnwick_setup.png")
    if(NOT EXISTS "${icon}")
      continue()
    endif()
    file(READ "${icon}" head HEX LIMIT 24)
    string(SUBSTRING "${head}" 0 16 signature)
    string(SUBSTRING "${head}" 24 8 chunk)
    string(SUBSTRING "${head}" 32 8 width_hex)
    string(SUBSTRING "${head}" 40 8 height_hex)
    math(EXPR width "0x${width_hex}")
    math(EXPR height "0x${height_hex}")
    check("${dir}/apps/tarnwick_setup.png is no PNG"
          signature STREQUAL "89504e470d0a1a0a" AND chunk STREQUAL "49484452")
    check("${dir}/apps/tarnwick_setup.png is ${width}x${height}"
          "${width}x${height}" STREQUAL "${dir}")
  endforeach()

  if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "The install tree in ${TZL_CHECK_PREFIX} is wrong:\n  ${text}")
  endif()
  message(STATUS "Install tree fine: ${expected}")
  return()
endif()

# --- install rules -----------------------------------------------------------------
include(GNUInstallDirs)
install(FILES ${PROJECT_SOURCE_DIR}/resources/tarnwick_setup.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/icons/hicolor
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
  FILES_MATCHING PATTERN "tarnwick_setup.png")

if(TZL_BUILD_TESTS)
  find_program(TZL_DESKTOP_FILE_VALIDATE desktop-file-validate)
  add_test(NAME e2e.install_tree
    COMMAND ${CMAKE_COMMAND}
      -DTZL_CHECK_BUILD_DIR=${CMAKE_BINARY_DIR}
      -DTZL_CHECK_PREFIX=${CMAKE_BINARY_DIR}/artefacts/install_tree
      -DTZL_CHECK_SOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DTZL_DESKTOP_FILE_VALIDATE=${TZL_DESKTOP_FILE_VALIDATE}
      -P ${CMAKE_CURRENT_LIST_FILE})
  set_tests_properties(e2e.install_tree PROPERTIES LABELS e2e TIMEOUT 120)
endif()

# --- the Debian package ------------------------------------------------------------
# A demo build trusts a CA whose private key lies in its build folder and asks
# a loopback site: it must never become a package.
if(TZL_DEMO_BUILD)
  return()
endif()

set(TZL_PACKAGE_MAINTAINER "Zolvane <support@zolvane.com>" CACHE STRING
  "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick-setup) # Debian names allow no "_"
set(CPACK_PACKAGE_VENDOR Zolvane)
set(CPACK_PACKAGE_CONTACT "${TZL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Zolvane pre-installer: downloads and starts the setup program")
# One text; CPack indents each line for the control file.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "A small wizard window that asks the Zolvane web site where the current\n"
  "setup program can be downloaded, downloads it with a live progress\n"
  "display, optionally through an HTTP proxy with Basic authentication,\n"
  "verifies its code signature and then starts it or opens its folder.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries (Qt, OpenSSL, libproxy, GSSAPI, the C++ run-time) come from
# dpkg-shlibdeps. The window is laid out for the metrics of the fonts in
# fonts-wine; starting the downloaded file and showing its folder go through
# xdg-open; GSSAPI speaks NTLM to a proxy through gss-ntlmssp.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wine")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gss-ntlmssp")

# A source package must not take in the build folders (the demo's keys).
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/build/" "/[.]git/" "[.]user$")

include(CPack)
