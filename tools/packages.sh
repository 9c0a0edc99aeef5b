# Debian packages the project needs, and a function that installs the ones
# that are missing. Sourced by run.sh and test.sh.

# To build the program.
TZL_BUILD_PACKAGES="cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
  node-llhttp libssl-dev libproxy-dev libkrb5-dev fonts-wine"
# To show it on a machine without a display.
TZL_RUN_PACKAGES="xvfb xauth imagemagick"
# The local demo site of ./run.sh: its web server and its TLS module, the
# tools that make its CA and sign its setup file, and xdotool for
# ./run.sh --walk.
TZL_DEMO_PACKAGES="lighttpd lighttpd-mod-openssl openssl osslsigncode xdotool"
# To test it: the test frameworks and the real peers the tests start (squid
# with gss-ntlmssp for the NTLM sign-on at a proxy, a Kerberos realm of MIT
# krb5 for Negotiate), and the validator of the installed .desktop file.
TZL_TEST_PACKAGES="libgtest-dev libgmock-dev googletest tinyproxy lighttpd openssl osslsigncode
  curl xdotool clang clang-format libclang-rt-14-dev desktop-file-utils squid gss-ntlmssp
  krb5-kdc krb5-admin-server krb5-user"
# To cross-build for Windows and run the tests under wine (./test.sh mingw,
# ./test.sh windows, ./run.sh --windows): the -posix compilers (the default
# win32 ones lack std::mutex) with their binutils (windres, objdump) and
# 64-bit wine. GoogleTest is compiled from the googletest package's sources;
# osslsigncode signs the program; winbind brings samba's ntlm_auth, through
# which wine speaks NTLM. The Windows window is the system's own, so
# no Qt is needed for it.
TZL_WINDOWS_PACKAGES="g++-mingw-w64-x86-64-posix wine wine64 winbind"
# To build the Debian package (cpack -G DEB): dpkg-shlibdeps works out its
# library dependencies.
TZL_PACKAGE_PACKAGES="dpkg-dev file"

# Packages installed only as tools whose system service must not run: the
# demo and the tests start their own servers on loopback, and a fresh
# install would otherwise leave a web server on port 80 of every interface.
TZL_TOOL_ONLY_SERVICES="lighttpd tinyproxy squid winbind krb5-kdc krb5-admin-server"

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
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || {
            echo "Packages are missing and this is no root shell and there is no sudo: install them first." >&2
            return 1
        }
        sudo="sudo"
    fi
    # Another apt run (unattended upgrades) may hold the lock for a while.
    $sudo apt-get -o DPkg::Lock::Timeout=300 update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=300 install -y -qq \
        --no-install-recommends "${missing[@]}"

    local service
    for service in $TZL_TOOL_ONLY_SERVICES; do
        [[ " ${missing[*]} " == *" $service "* ]] || continue
        if [ -d /run/systemd/system ]; then
            $sudo systemctl disable --now "$service" >/dev/null 2>&1 || true
        elif [ -x "/etc/init.d/$service" ]; then
            $sudo invoke-rc.d "$service" stop >/dev/null 2>&1 || true
            $sudo update-rc.d "$service" disable >/dev/null 2>&1 || true
        fi
        echo "$service is installed as a tool only: its system service is stopped and disabled."
    done
}
