# Debian packages the project needs, and a function that installs the ones
# that are missing. Sourced by run.sh and test.sh.

# To build the program.
TZL_BUILD_PACKAGES="cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
  node-llhttp libssl-dev fonts-wine"
# To show it on a machine without a display.
TZL_RUN_PACKAGES="xvfb xauth imagemagick"
# To test it: the test frameworks and the real peers the tests start.
TZL_TEST_PACKAGES="libgtest-dev libgmock-dev googletest tinyproxy curl xdotool
  clang libclang-rt-14-dev"

tzl_install_missing() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
