# SPDX-License-Identifier: MIT
# The environment of every wine call of the tests; sourced by run.sh and
# prefix.sh.

# tzl_wine_environment PREFIX [display]
# With "display" the programs draw on the X display at hand (an X server or
# Xvfb); without it they run headless.
tzl_wine_environment() {
    export WINEPREFIX="$1"
    # Wine's own diagnostics would fill the test logs; the programs' output
    # is what counts. A caller that sets WINEDEBUG keeps its own.
    export WINEDEBUG="${WINEDEBUG:--all}"
    # No menu entries and file associations written into the user's desktop,
    # and no offer to install wine's Mono or Gecko: the tests need neither.
    export WINEDLLOVERRIDES="winemenubuilder.exe,mscoree,mshtml=d"
    # Headless on every machine: with a display at hand wine would open its
    # windows there; without one, the prefix's "null" graphics driver
    # (prefix.sh) lets programs create windows that nobody sees.
    [ "${2:-}" = display ] || unset DISPLAY WAYLAND_DISPLAY
}
