# Files compiled into the program (the PEM bundles of the signature check
# and of TLS) through a header that configure_file makes: the header's
# template holds
#
#   inline constexpr char data[] = {@SOME_BYTES@ 0};
#
# and tzl_bytes_of_file(path SOME_BYTES) fills in the file's bytes.

# Sets out_var to the bytes of the file at path as character constants
# ('\x2d','\x2d',...), each followed by a comma; to nothing when path is
# empty. A missing file fails the configure step; a changed one configures
# the build again.
function(tzl_bytes_of_file path out_var)
  if(path STREQUAL "")
    set(${out_var} "" PARENT_SCOPE)
    return()
  endif()
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "The certificate bundle ${path} does not exist")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
  file(READ "${path}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  set(${out_var} "${bytes}" PARENT_SCOPE)
endfunction()
