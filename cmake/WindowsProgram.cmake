# SPDX-License-Identifier: MIT
# What makes the Windows program one small file to download: the flags
# that keep it small, and its Authenticode signature. (Its resources, icon,
# version information and manifest, come with the native view.)
#
#   tzl_windows_program(TARGET)
#
# Signing: with TZL_SIGN_KEY and TZL_SIGN_CERT (a release) the program is
# signed with that key; without them (a test or demo build) with a
# throw-away code-signing CA made in the build folder. The private keys
# are never copied anywhere and never shown.
include_guard(GLOBAL)

set(TZL_SIGN_KEY "" CACHE FILEPATH
  "Private key (PEM or DER) that signs the release .exe; empty: the build's own test CA")
set(TZL_SIGN_CERT "" CACHE FILEPATH
  "The signer's certificate chain (PEM: signer first, then its CAs) that goes with TZL_SIGN_KEY")
set(TZL_SIGN_PASSWORD_FILE "" CACHE FILEPATH
  "File whose first line is the passphrase of an encrypted TZL_SIGN_KEY; empty: the key is not encrypted")
set(TZL_SIGN_TIMESTAMP_URL "" CACHE STRING
  "RFC 3161 timestamp server for the signature; empty: no timestamp")
set(TZL_SIGN_PUBLISHER "Zolvane Test Publisher" CACHE STRING
  "Signer's name in the build's own test CA (used without TZL_SIGN_KEY)")

find_program(TZL_OSSLSIGNCODE osslsigncode)

# tzl_windows_signer(KEY_VAR CHAIN_VAR): the key and the chain that sign.
function(tzl_windows_signer key_var chain_var)
  if(NOT TZL_SIGN_KEY STREQUAL "" OR NOT TZL_SIGN_CERT STREQUAL "")
    foreach(file TZL_SIGN_KEY TZL_SIGN_CERT)
      if(${file} STREQUAL "" OR NOT EXISTS "${${file}}")
        message(FATAL_ERROR "A signed release needs both TZL_SIGN_KEY and TZL_SIGN_CERT; "
          "${file} is \"${${file}}\"")
      endif()
    endforeach()
    set(${key_var} "${TZL_SIGN_KEY}" PARENT_SCOPE)
    set(${chain_var} "${TZL_SIGN_CERT}" PARENT_SCOPE)
    set_property(GLOBAL PROPERTY TZL_WINDOWS_SIGNING_ANCHORS "")
    return()
  endif()
  # The demo site's CA maker makes exactly this: a root, an issuing CA, and
  # the publisher's key and chain. Kept across configures.
  set(pki "${CMAKE_BINARY_DIR}/signing")
  find_program(TZL_BASH bash REQUIRED)
  execute_process(
    COMMAND "${TZL_BASH}" "${PROJECT_SOURCE_DIR}/tools/demo/make_demo_site.sh" ca "${pki}"
            "${TZL_SIGN_PUBLISHER}"
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "The build's test code-signing CA could not be made in ${pki}")
  endif()
  # For the checks of the signed program.
  set_property(GLOBAL PROPERTY TZL_WINDOWS_SIGNING_ANCHORS "${pki}/anchors.pem")
  set(${key_var} "${pki}/publisher.key" PARENT_SCOPE)
  set(${chain_var} "${pki}/publisher-chain.pem" PARENT_SCOPE)
endfunction()

function(tzl_windows_program target)
  # --- size --------------------------------------------------------------------------
  # Linked statically (the C++ library, threads), without a symbol table in
  # an optimised build, and every unused function and datum of ours dropped.
  target_link_options(${target} PRIVATE -static -Wl,--gc-sections
    $<$<CONFIG:Release,MinSizeRel>:-s>)
  foreach(library tzl_winview tzl_wizard tzl_composition tzl_platform tzl_routines tzl_llhttp
      ${target})
    target_compile_options(${library} PRIVATE -ffunction-sections -fdata-sections)
  endforeach()
  # The window's code runs once per click or per screen refresh: smaller
  # beats faster there. The transfer's own code (routines, platform,
  # llhttp) keeps the build type's optimisation.
  foreach(library tzl_winview tzl_wizard tzl_composition ${target})
    target_compile_options(${library} PRIVATE $<$<CONFIG:Release>:-Os>)
  endforeach()
  # So does the routines' code that runs once per start or per request: the
  # command line's reading and the support log's lines (optimised for speed
  # they took 60 KB more).
  set_source_files_properties(
    ${PROJECT_SOURCE_DIR}/src/routines/command_line/command_line.cpp
    ${PROJECT_SOURCE_DIR}/src/routines/http/request_log.cpp
    TARGET_DIRECTORY tzl_routines
    PROPERTIES COMPILE_OPTIONS $<$<CONFIG:Release>:-Os>)

  # --- signature ---------------------------------------------------------------------
  if(NOT CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
    return()
  endif()
  if(NOT TZL_OSSLSIGNCODE)
    message(FATAL_ERROR "The release .exe is signed with osslsigncode: apt-get install osslsigncode")
  endif()
  tzl_windows_signer(key chain)
  set(sign_command "${TZL_OSSLSIGNCODE}" sign -h sha256 -certs "${chain}" -key "${key}"
    -n "Zolvane Setup Download" -i "https://${PrimarySiteDomain}/")
  if(NOT TZL_SIGN_PASSWORD_FILE STREQUAL "")
    list(APPEND sign_command -readpass "${TZL_SIGN_PASSWORD_FILE}")
  endif()
  if(NOT TZL_SIGN_TIMESTAMP_URL STREQUAL "")
    list(APPEND sign_command -ts "${TZL_SIGN_TIMESTAMP_URL}")
  endif()
  # osslsigncode writes a new file; it replaces the linked one, so that
  # what the build leaves is always signed.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${sign_command} -in "$<TARGET_FILE:${target}>" -out "$<TARGET_FILE:${target}>.signed"
    COMMAND "${CMAKE_COMMAND}" -E rename "$<TARGET_FILE:${target}>.signed" "$<TARGET_FILE:${target}>"
    COMMENT "Signing $<TARGET_FILE_NAME:${target}> (Authenticode, SHA-256)"
    VERBATIM)
endfunction()
