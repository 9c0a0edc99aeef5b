# SPDX-License-Identifier: MIT
# The Windows test programs of a cross build run under wine, in a wine
# prefix of the build's own (build/<preset>/wineprefix), headless.
#
# Every test program starts through run.sh, which sets the environment and
# makes the prefix when the test discovery comes first. The CTest fixture
# "wine" keeps one wineserver up for the whole run and makes the test
# roots of the signature fixtures trusted in the prefix; every test of a
# Windows program requires it (tzl_add_unit_test does that).
find_program(TZL_WINE NAMES wine)
if(NOT TZL_WINE)
  message(FATAL_ERROR "The Windows tests run under wine: install Debian's wine and wine64")
endif()

set(TZL_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
# Read when a target is made: the test programs get it from here on.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run.sh ${TZL_WINE_PREFIX})
# A fresh prefix takes wineboot some 10 to 20 seconds before the first
# program can list its tests.
set(TZL_DISCOVERY_TIMEOUT 120)
list(APPEND TZL_UNIT_TEST_PROPERTIES FIXTURES_REQUIRED wine)

# Adds the certificates of PEM files to the Root store of the prefix.
add_executable(trust_roots ${CMAKE_CURRENT_LIST_DIR}/trust_roots.cpp)
target_link_libraries(trust_roots PRIVATE tzl_build_flags crypt32)

set(tzl_certs ${PROJECT_SOURCE_DIR}/tests/fixtures/authenticode/certs)
# Both roots: the look-alike chain is trusted by the system too, so that
# only this program's own anchor rule refuses it.
add_test(NAME wine.start
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/prefix.sh start ${TZL_WINE_PREFIX}
          $<TARGET_FILE:trust_roots> ${tzl_certs}/root-ca.pem ${tzl_certs}/other-root-ca.pem)
set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine LABELS wine TIMEOUT 300)
add_test(NAME wine.stop COMMAND ${CMAKE_CURRENT_LIST_DIR}/prefix.sh stop ${TZL_WINE_PREFIX})
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine LABELS wine)
