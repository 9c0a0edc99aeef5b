#!/bin/sh
# SPDX-License-Identifier: MIT
# Pictures of the native window's pages under wine in Xvfb, for a person to
# look at: one PNG per page in the folder given.
#
#   xvfb-run -a -s "-screen 0 800x600x24" page_pictures.sh SHOW_PAGE.exe PREFIX FOLDER
set -eu
program=$1
prefix=$2
folder=$3
here=$(cd "$(dirname "$0")/../wine" && pwd)
. "$here/environment.sh"
"$here/prefix.sh" create-display "$prefix"
tzl_wine_environment "$prefix" display
# Wine does not load the faces it ships in its data folder here, so GDI
# would draw Tahoma and MS Sans Serif in a fontconfig stand-in; from the
# prefix's font folder it loads them. Debian installs them as below; its
# bold Tahoma draws no heavier than the regular face, which GDI emboldens
# when it is left out.
for face in tahoma.ttf ms_sans_serif.ttf; do
    if [ -f "/usr/share/wine/fonts/$face" ] && [ ! -f "$prefix/drive_c/windows/Fonts/$face" ]; then
        cp "/usr/share/wine/fonts/$face" "$prefix/drive_c/windows/Fonts/"
    fi
done
mkdir -p "$folder"
for page in welcome choice progress proxy error; do
    wine "$program" "$page" >/dev/null 2>&1 &
    pid=$!
    sleep 4
    import -window root "$folder/native-$page.png"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
done
wineserver -k 2>/dev/null || true
