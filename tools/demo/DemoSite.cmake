# SPDX-License-Identifier: MIT
# The local demo site of the `demo` preset. The preset includes this file at
# the end of project() (CMAKE_PROJECT_tarnwick_setup_INCLUDE), so the demo CA
# exists before src/platform/signature compiles its root in as the trusted
# anchor. The signed setup file and the server's configuration are made at
# build time by the target demo_site, part of `all`.
#
# Everything lands in the build folder; the private keys never leave it.
include_guard(GLOBAL)

# Read by cmake/Packaging.cmake: a demo build makes no package.
set(TZL_DEMO_BUILD ON)

set(TZL_DEMO_SETUP_SIZE 41943040 CACHE STRING
  "Size in bytes of the demo site's setup file (a signed PE image)")
set(TZL_DEMO_RATE_KBPS 10240 CACHE STRING
  "Per-connection rate limit of the demo server in KiB/s, so that progress can be seen; 0: none")

set(_tzl_demo_script ${CMAKE_CURRENT_LIST_DIR}/make_demo_site.sh)
set(_tzl_demo_site ${CMAKE_BINARY_DIR}/demo-site)

# The demo signs with its own CA; an empty setting would mean "the system's
# store" or "any signer", and the demo file would then be refused or
# anything would be accepted.
if(TZL_SIGNING_ANCHORS STREQUAL "" OR TZL_EXPECTED_PUBLISHER STREQUAL "")
  message(FATAL_ERROR
    "The demo site needs TZL_SIGNING_ANCHORS (where its CA is made) and TZL_EXPECTED_PUBLISHER")
endif()
cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${TZL_SIGNING_ANCHORS}" NORMALIZE _tzl_demo_inside)
cmake_path(GET TZL_SIGNING_ANCHORS FILENAME _tzl_demo_anchor_name)
if(NOT _tzl_demo_inside OR NOT _tzl_demo_anchor_name STREQUAL "anchors.pem")
  message(FATAL_ERROR
    "TZL_SIGNING_ANCHORS must name <folder in the build tree>/anchors.pem for the demo CA, "
    "not ${TZL_SIGNING_ANCHORS}")
endif()
cmake_path(GET TZL_SIGNING_ANCHORS PARENT_PATH _tzl_demo_pki)
# The mirror host serves the setup file over https with a certificate of
# the same CA.
if(NOT TZL_TLS_ANCHORS STREQUAL TZL_SIGNING_ANCHORS)
  message(FATAL_ERROR
    "The demo site's https mirror needs TZL_TLS_ANCHORS set to the demo CA, ${TZL_SIGNING_ANCHORS}")
endif()

find_program(TZL_BASH bash REQUIRED)
execute_process(
  COMMAND ${TZL_BASH} ${_tzl_demo_script} ca ${_tzl_demo_pki} "${TZL_EXPECTED_PUBLISHER}"
  RESULT_VARIABLE _tzl_demo_result)
if(NOT _tzl_demo_result EQUAL 0)
  message(FATAL_ERROR "The demo CA could not be made (${_tzl_demo_result})")
endif()

# pe_tool writes the PE image that is then signed; the signature tests'
# fixture script uses the same tool.
add_executable(tzl_demo_pe_tool EXCLUDE_FROM_ALL
  ${CMAKE_SOURCE_DIR}/tests/fixtures/authenticode/pe_tool.cpp)
set_target_properties(tzl_demo_pe_tool PROPERTIES CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON)

set(_tzl_demo_outputs
  ${_tzl_demo_site}/htdocs/download/tarnwick.exe
  ${_tzl_demo_site}/htdocs/updates/zlv_mirror1.txt
  ${_tzl_demo_site}/htdocs/updates/zlv_mirror2.txt
  ${_tzl_demo_site}/htdocs/core/counter/zlv_counter.php
  ${_tzl_demo_site}/lighttpd.conf
  ${_tzl_demo_site}/tls/server.pem
  ${_tzl_demo_site}/ports)
add_custom_command(OUTPUT ${_tzl_demo_outputs}
  COMMAND ${TZL_BASH} ${_tzl_demo_script} site ${_tzl_demo_site} ${_tzl_demo_pki}
          $<TARGET_FILE:tzl_demo_pe_tool> ${PrimarySiteHost} ${MirrorSiteHost}
          ${TZL_DEMO_SETUP_SIZE} ${TZL_DEMO_RATE_KBPS}
  DEPENDS tzl_demo_pe_tool ${_tzl_demo_script} ${CMAKE_CURRENT_LIST_DIR}/make_demo_tls.sh
          ${TZL_SIGNING_ANCHORS}
  COMMENT "Making the demo site: a setup file of ${TZL_DEMO_SETUP_SIZE} bytes signed by ${TZL_EXPECTED_PUBLISHER}"
  VERBATIM)
add_custom_target(demo_site ALL DEPENDS ${_tzl_demo_outputs})
