#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the local demo site that the `demo` build asks instead of the real
# one. Two steps, called by tools/demo/DemoSite.cmake:
#
#   make_demo_site.sh ca PKI_DIR PUBLISHER
#       At configure time: a throw-away code-signing PKI (root CA, issuing
#       CA, a publisher certificate whose common name is PUBLISHER) in
#       PKI_DIR, and PKI_DIR/anchors.pem, the root that the demo build
#       compiles in. Kept when it exists already, so that a second configure
#       does not change the compiled-in anchors.
#
#   make_demo_site.sh site SITE_DIR PKI_DIR PE_TOOL PRIMARY MIRROR SIZE RATE
#       At build time: the document root (both mirror files, the download
#       counter and a PE image of SIZE bytes signed by the publisher) and a
#       lighttpd configuration that serves it on PRIMARY over http and on
#       MIRROR over https with a certificate of the demo CA
#       (make_demo_tls.sh; 127.0.0.1:PORT each), limited to RATE kilobytes
#       per second per connection so that the progress display has
#       something to show.
#
# The keys stay in the build folder (private to the user, mode 600); nothing
# of this lands in the repository. Needs: openssl, osslsigncode (Debian 12's
# 2.5 or later), lighttpd's TLS module (lighttpd-mod-openssl) to serve it.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../pki.sh
source "$here/../pki.sh"

die() {
    echo "make_demo_site.sh: $*" >&2
    exit 1
}

# The setup file's name on the site and its path there.
setup_name=tarnwick.exe
setup_path=/download/$setup_name

make_ca() {
    local pki=$1 publisher=$2
    if [[ -s $pki/anchors.pem && -s $pki/publisher-chain.pem && -s $pki/publisher.key &&
        $(cat "$pki/publisher.name" 2>/dev/null) == "$publisher" ]]; then
        return 0
    fi
    # A subject value must not carry the separators of the -subj syntax.
    [[ $publisher == */* || $publisher == *=* || -z $publisher ]] &&
        die "the publisher name '$publisher' cannot be a certificate subject"
    command -v openssl >/dev/null || die "openssl is needed for the demo CA (apt-get install openssl)"
    # A half-made PKI from an interrupted run starts afresh; only the files
    # made here are removed.
    rm -f "$pki"/{root,issuing,publisher}.{key,csr,pem} "$pki/publisher-chain.pem" \
        "$pki/publisher.name" "$pki/anchors.pem"
    mkdir -p "$pki"
    chmod 700 "$pki"
    umask 077

    # Valid from yesterday (a clock a little behind still accepts it) for
    # ten years: the signature carries no timestamp, so the publisher's
    # certificate must be valid whenever the demo runs.
    pki_init "$pki" "$(date -u -d yesterday +%Y%m%d%H%M%SZ)" \
        "$(date -u -d '+10 years' +%Y%m%d%H%M%SZ)"
    pki_root root "/O=Zolvane Demo/CN=Zolvane Demo Root CA"
    pki_intermediate issuing "/O=Zolvane Demo/CN=Zolvane Demo Code Signing CA" root
    pki_code_signing publisher "/O=Zolvane Demo/CN=$publisher" issuing
    # The signature carries the publisher and the issuing CA; the build
    # trusts the root alone.
    pki_chain publisher issuing
    printf '%s' "$publisher" >"$pki/publisher.name"
    # Written last: its presence says the whole PKI is there.
    cp "$pki/root.pem" "$pki/anchors.pem"
    chmod 644 "$pki/anchors.pem"
    echo "Demo CA made in $pki (publisher: $publisher)"
}

# port_of 127.0.0.1:PORT
port_of() {
    [[ $1 =~ ^127\.[0-9]+\.[0-9]+\.[0-9]+:([0-9]+)$ ]] ||
        die "'$1' is no loopback address with a port (127.0.0.1:PORT)"
    echo "${BASH_REMATCH[1]}"
}

make_site() {
    local site=$1 pki=$2 pe_tool=$3 primary=$4 mirror=$5 size=$6 rate=$7
    command -v osslsigncode >/dev/null ||
        die "osslsigncode is needed to sign the demo setup file (apt-get install osslsigncode)"
    [[ -s $pki/publisher-chain.pem ]] || die "no demo CA in $pki: configure the demo preset first"
    [[ $size =~ ^[0-9]+$ && $size -ge 4096 ]] || die "setup file size '$size' is too small"
    [[ $rate =~ ^[0-9]+$ ]] || die "rate '$rate' is not a number of kilobytes per second"
    local primary_port mirror_port
    primary_port=$(port_of "$primary")
    mirror_port=$(port_of "$mirror")

    local root=$site/htdocs
    rm -rf "$root"
    mkdir -p "$root/updates" "$root/core/counter" "$root/download" "$site/logs"

    # The mirror files: the whole body is the address, with no line break.
    # On mirror days the file comes from the mirror host, as it would on the
    # real sites, and over https where the mirror has a port of its own.
    local mirror_scheme=http
    [[ $mirror_port != "$primary_port" ]] && mirror_scheme=https
    printf 'http://%s%s' "$primary" "$setup_path" >"$root/updates/zlv_mirror1.txt"
    printf '%s://%s%s' "$mirror_scheme" "$mirror" "$setup_path" >"$root/updates/zlv_mirror2.txt"
    # The counter's reply is thrown away; any 2xx will do.
    printf 'ok\n' >"$root/core/counter/zlv_counter.php"

    # The setup file: a valid PE32 image whose code section fills it up to
    # the wanted size, signed the way a release would be.
    local unsigned=$site/unsigned.exe
    "$pe_tool" make pe32 "$unsigned" "$size"
    osslsigncode sign -certs "$pki/publisher-chain.pem" -key "$pki/publisher.key" \
        -n "Zolvane Setup" -i "http://$primary/" -h sha256 \
        -in "$unsigned" -out "$root$setup_path" >/dev/null
    rm -f "$unsigned"

    # lighttpd, in the foreground, on loopback only. Mime types are set here
    # because the built-in list is not the same in every version.
    local limit=""
    [[ $rate -gt 0 ]] && limit="connection.kbytes-per-second = $rate"
    cat >"$site/lighttpd.conf" <<EOF
# Generated by tools/demo/make_demo_site.sh for the demo build.
server.modules = ( "mod_accesslog" )
server.document-root = "$root"
server.bind = "127.0.0.1"
server.port = $primary_port
server.errorlog = "$site/logs/error.log"
accesslog.filename = "$site/logs/access.log"
server.max-keep-alive-requests = 100
server.max-keep-alive-idle = 60
server.tag = "demo"
mimetype.assign = (
  ".exe" => "application/vnd.microsoft.portable-executable",
  ".txt" => "text/plain",
  ".php" => "text/plain",
  "" => "application/octet-stream"
)
$limit
EOF
    if [[ $mirror_port != "$primary_port" ]]; then
        bash "$here/make_demo_tls.sh" "$pki" "$site/tls"
        cat >>"$site/lighttpd.conf" <<EOF
server.modules += ( "mod_openssl" )
\$SERVER["socket"] == "127.0.0.1:$mirror_port" {
  ssl.engine = "enable"
  ssl.pemfile = "$site/tls/server.pem"
  ssl.privkey = "$site/tls/server.key"
}
EOF
    fi
    # Ports for run.sh, which checks that they are free before it starts.
    printf '%s %s\n' "$primary_port" "$mirror_port" >"$site/ports"
    echo "Demo site in $site: $setup_name of $size bytes, served on $primary and $mirror"
}

case "${1:-}" in
ca)
    [[ $# -eq 3 ]] || die "usage: make_demo_site.sh ca PKI_DIR PUBLISHER"
    make_ca "$2" "$3"
    ;;
site)
    [[ $# -eq 8 ]] || die "usage: make_demo_site.sh site SITE_DIR PKI_DIR PE_TOOL PRIMARY MIRROR SIZE RATE"
    make_site "$2" "$3" "$4" "$5" "$6" "$7" "$8"
    ;;
*)
    die "usage: make_demo_site.sh ca|site ... (see the head of the script)"
    ;;
esac
