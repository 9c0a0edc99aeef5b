# One interface target carries the language level, the warnings and Qt's
# strictness switches; every target of the project links it.
add_library(tzl_build_flags INTERFACE)
target_compile_features(tzl_build_flags INTERFACE cxx_std_20)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(tzl_build_flags INTERFACE -Wall -Wextra -Wpedantic
    -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-qual)
  if(TZL_WERROR)
    target_compile_options(tzl_build_flags INTERFACE -Werror)
  endif()
  target_compile_definitions(tzl_build_flags INTERFACE $<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>)
  # GCC 12 reports bogus -Wrestrict overlaps inside libstdc++'s std::string
  # operations once it inlines them at -O2 and above (GCC bug 105329).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(tzl_build_flags INTERFACE -Wno-restrict)
  endif()
elseif(MSVC)
  target_compile_options(tzl_build_flags INTERFACE /W4 /utf-8 $<$<BOOL:${TZL_WERROR}>:/WX>)
endif()
target_compile_definitions(tzl_build_flags INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_CONTEXTLESS_CONNECT QT_NO_KEYWORDS QT_NO_URL_CAST_FROM_STRING)

# The Windows headers: no min/max macros to clash with the standard library,
# nothing of the rarely used APIs, and the wide-character forms as the
# defaults (as Qt sets them). Our own code names every -A or -W function
# explicitly, so the choice decides nothing in it; it is set once here, so
# that no file has to define it before its first system header.
if(WIN32)
  target_compile_definitions(tzl_build_flags INTERFACE
    NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE)
endif()
