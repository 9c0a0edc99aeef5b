# SPDX-License-Identifier: MIT
# cmake -DPROGRAM=<.exe> -DOBJDUMP=<objdump> -DWINDRES=<windres> -DOSSLSIGNCODE=<osslsigncode>
#       -DANCHORS=<root.pem> -DPUBLISHER=<name> -DICON_IMAGES=<n> -DLARGEST_SIZE=<bytes>
#       -P check_program.cmake
#
# Checks the built Windows program as a user receives it: a 64-bit GUI
# program of at most LARGEST_SIZE bytes that imports nothing but Windows'
# own DLLs (the C++ run-time and winpthread are inside), carries no symbol
# table, has its icons, version
# information and manifest, and bears an Authenticode signature over the
# whole file. With ANCHORS (the build's own test CA) the signature must
# chain to them and name PUBLISHER; a release key's chain is its owner's.
foreach(var PROGRAM OBJDUMP WINDRES OSSLSIGNCODE ICON_IMAGES LARGEST_SIZE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_program.cmake needs -D${var}=...")
  endif()
endforeach()

set(failures "")
function(check message)
  if(NOT (${ARGN}))
    set(failures ${failures} "${message}" PARENT_SCOPE)
  endif()
endfunction()

function(run out_var)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${result}):\n${output}")
  endif()
  set(${out_var} "${output}" PARENT_SCOPE)
endfunction()

# --- size: the first thing a user downloads ------------------------------------------
file(SIZE "${PROGRAM}" size)
check("${PROGRAM} has ${size} bytes, more than ${LARGEST_SIZE}" NOT size GREATER LARGEST_SIZE)

# --- headers and imports ---------------------------------------------------------------
run(headers "${OBJDUMP}" -p "${PROGRAM}")
check("${PROGRAM} is no 64-bit PE image" headers MATCHES "file format pei-x86-64")
check("${PROGRAM} is not a GUI program (it would open a console)"
      headers MATCHES "Subsystem[ \t]+00000002")
# DLLs that come with every Windows from 7 on. api-ms-win-* are the system's
# own API sets.
set(system_dlls
  advapi32 authz comdlg32 crypt32 d3d11 d3d9 dwmapi dwrite dxgi gdi32 imm32 kernel32 msvcrt
  netapi32 ole32 oleaut32 secur32 shcore shell32 shlwapi user32 userenv uxtheme version winmm
  wintrust ws2_32 wtsapi32 winspool.drv comctl32 d2d1 mpr oleacc windowscodecs)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
list(LENGTH imports import_count)
check("${PROGRAM} imports no DLL at all: the import table was not found" import_count GREATER 5)
foreach(line IN LISTS imports)
  string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
  string(TOLOWER "${dll}" dll)
  string(REGEX REPLACE "\\.dll$" "" name "${dll}")
  if(name MATCHES "^api-ms-win-")
    continue()
  endif()
  list(FIND system_dlls "${name}" at)
  check("${PROGRAM} imports ${dll}, which is no DLL of Windows itself" at GREATER -1)
endforeach()

# --- no symbol table: the release is stripped ------------------------------------------
run(file_header "${OBJDUMP}" -f "${PROGRAM}")
check("${PROGRAM} carries a symbol table (not stripped)" NOT file_header MATCHES "HAS_SYMS")

# --- resources --------------------------------------------------------------------------
run(resources "${WINDRES}" -J coff -O rc -i "${PROGRAM}")
check("${PROGRAM} has no icon group" resources MATCHES "Type: group icon")
check("${PROGRAM} has no VERSIONINFO" resources MATCHES "Type: version")
check("${PROGRAM} has no manifest (resource type 24)" resources MATCHES "Type: 24")
check("the VERSIONINFO names no FileDescription"
      resources MATCHES "VALUE \"FileDescription\", \"Zolvane Setup Download\"")
# The icons carry every image of their files.
string(FIND "${resources}" "Type: icon" icons_at)
string(FIND "${resources}" "Type: group icon" group_at)
if(icons_at GREATER -1 AND group_at GREATER icons_at)
  math(EXPR length "${group_at} - ${icons_at}")
  string(SUBSTRING "${resources}" ${icons_at} ${length} icon_part)
  string(REGEX MATCHALL "Name: [0-9]+" icon_images "${icon_part}")
  list(LENGTH icon_images icon_count)
  check("the program carries ${icon_count} icon images, not the icons' ${ICON_IMAGES}"
        icon_count EQUAL ICON_IMAGES)
endif()
# The manifest as embedded: windres writes its lines as strings with
# doubled quotes.
string(REPLACE "\"\"" "\"" manifest "${resources}")
foreach(wanted
    "level=\"asInvoker\""
    "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2"
    "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}" # 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}" # 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}" # 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}") # 10 and 11
  string(FIND "${manifest}" "${wanted}" at)
  check("the embedded manifest lacks ${wanted}" at GREATER -1)
endforeach()

# --- signature --------------------------------------------------------------------------
if(ANCHORS)
  execute_process(COMMAND "${OSSLSIGNCODE}" verify -CAfile "${ANCHORS}" -in "${PROGRAM}"
    RESULT_VARIABLE unverified OUTPUT_VARIABLE report ERROR_VARIABLE report)
  check("the signature of ${PROGRAM} does not verify against ${ANCHORS}:\n${report}"
        unverified EQUAL 0)
  check("${PROGRAM} is not signed by ${PUBLISHER}"
        report MATCHES "Signer #0:[^\n]*\n[^\n]*CN=${PUBLISHER}\n")
else()
  execute_process(COMMAND "${OSSLSIGNCODE}" extract-signature -pem -in "${PROGRAM}"
    -out "${PROGRAM}.signature.pem" RESULT_VARIABLE unsigned OUTPUT_QUIET ERROR_QUIET)
  file(REMOVE "${PROGRAM}.signature.pem")
  check("${PROGRAM} bears no signature" unsigned EQUAL 0)
  execute_process(COMMAND "${OSSLSIGNCODE}" verify -in "${PROGRAM}"
    OUTPUT_VARIABLE report ERROR_VARIABLE report)
endif()
# The digest covers the file as it is: nothing changed after signing.
string(REGEX MATCH "Current message digest *: ([0-9A-F]+)" _ "${report}")
set(current "${CMAKE_MATCH_1}")
string(REGEX MATCH "Calculated message digest *: ([0-9A-F]+)" _ "${report}")
check("the signature's digest is not the file's" current AND current STREQUAL CMAKE_MATCH_1)
check("the signature's digest is not SHA-256" report MATCHES "Message digest algorithm *: SHA256")

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${PROGRAM} is wrong:\n  ${text}")
endif()
message(STATUS "${PROGRAM}: ${size} bytes, ${import_count} system DLLs, GUI, stripped, resources and signature fine")
