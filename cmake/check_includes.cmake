# cmake -DFOLDER=<folder> -DLAYER=routines|platform -P check_includes.cmake
# Fails, naming each file and line, when a file in the folder includes a
# header its layer must not see. See IncludeRules.cmake.
if(NOT FOLDER OR NOT LAYER)
  message(FATAL_ERROR "usage: cmake -DFOLDER=<folder> -DLAYER=routines|platform -P check_includes.cmake")
endif()

if(LAYER STREQUAL "routines")
  set(quoted_allowed "^routines/")
  # Standard headers have plain lower-case names without an extension.
  set(angled_allowed "^([a-z_0-9]+|llhttp\\.h|openssl/[a-z_0-9]+\\.h)$")
  set(rule "routines include only routines headers, the C++ standard library, llhttp and OpenSSL")
elseif(LAYER STREQUAL "platform")
  set(quoted_allowed "^(routines|platform)/")
  set(angled_allowed "^[^Q]")
  set(rule "platform includes only routines and platform headers and system headers, never Qt")
else()
  message(FATAL_ERROR "unknown layer ${LAYER}")
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false
  ${FOLDER}/*.h ${FOLDER}/*.hpp ${FOLDER}/*.cpp ${FOLDER}/*.in)
list(SORT files)
set(faults "")
foreach(file IN LISTS files)
  file(READ ${file} content)
  # One list entry per line, empty lines kept, so that the numbers are right.
  # CMake lists split at ";" but not inside brackets: neither may stay.
  string(REPLACE ";" "," content "${content}")
  string(REPLACE "[" "(" content "${content}")
  string(REPLACE "]" ")" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include")
      continue()
    endif()
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      if(CMAKE_MATCH_1 MATCHES "${quoted_allowed}")
        continue()
      endif()
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
      if(CMAKE_MATCH_1 MATCHES "${angled_allowed}")
        continue()
      endif()
    endif()
    string(APPEND faults "\n  ${file}:${number}: ${line}")
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "${rule}:${faults}")
endif()
