# The HTTP/1.1 response parser. A system package wins; otherwise Debian's
# node-llhttp ships the generated C sources, which we compile ourselves.
find_package(llhttp QUIET CONFIG)
if(TARGET llhttp::llhttp_static)
  add_library(tzl_llhttp ALIAS llhttp::llhttp_static)
elseif(TARGET llhttp::llhttp_shared)
  add_library(tzl_llhttp ALIAS llhttp::llhttp_shared)
else()
  # Sources, not a library: they are compiled for the target, so a cross
  # build takes them from the host's file system as well.
  find_path(LLHTTP_INCLUDE_DIR llhttp.h PATHS /usr/share/include/llhttp /usr/include/llhttp /usr/include
    NO_CMAKE_FIND_ROOT_PATH)
  find_file(LLHTTP_C llhttp.c PATHS /usr/share/llhttp NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT LLHTTP_INCLUDE_DIR OR NOT LLHTTP_C)
    message(FATAL_ERROR "llhttp not found: install Debian's node-llhttp (or a system llhttp package)")
  endif()
  get_filename_component(LLHTTP_SRC_DIR "${LLHTTP_C}" DIRECTORY)
  add_library(tzl_llhttp STATIC
    ${LLHTTP_SRC_DIR}/llhttp.c ${LLHTTP_SRC_DIR}/api.c ${LLHTTP_SRC_DIR}/http.c)
  target_include_directories(tzl_llhttp SYSTEM PUBLIC ${LLHTTP_INCLUDE_DIR})
  set_target_properties(tzl_llhttp PROPERTIES POSITION_INDEPENDENT_CODE ON C_STANDARD 99)
  # Generated code: its warnings are not ours to fix.
  target_compile_options(tzl_llhttp PRIVATE -w)
endif()
