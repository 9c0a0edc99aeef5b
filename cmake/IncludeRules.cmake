# Which headers each library may include, checked on every build, so that a
# routines file that reaches for a platform, Qt or OS header fails to build
# instead of quietly binding the core to one system.
#
#   routines: its own headers, the C++ standard library, llhttp and OpenSSL
#   platform: routines and platform headers, and any system header but Qt's
#   wizard:   routines, platform and wizard headers and the C++ standard
#             library: no Qt, no OS header
#
# The compiler alone cannot enforce it: the platform's headers sit beside
# the routines' under one include root, and the OS headers are on every
# default include path.
set(TZL_INCLUDE_RULES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_includes.cmake)

function(tzl_check_includes target folder layer)
  set(check ${target}_include_rules)
  add_custom_target(${check}
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DLAYER=${layer} -P ${TZL_INCLUDE_RULES_SCRIPT}
    COMMENT "Checking the includes of ${layer}"
    VERBATIM)
  add_dependencies(${target} ${check})
endfunction()
