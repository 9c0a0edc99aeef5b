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
    rm -rf "$pki/new"
    rm -f "$pki"/{root,issuing,publisher}.{key,csr,pem} "$pki"/index.txt* "$pki"/ca.cnf \
        "$pki/publisher-chain.pem" "$pki/publisher.name" "$pki/anchors.pem"
    mkdir -p "$pki/new"
    chmod 700 "$pki"
    touch "$pki/index.txt"
    umask 077

    cat >"$pki/ca.cnf" <<EOF
[ ca ]
default_ca = ca_default
[ ca_default ]
database = $pki/index.txt
new_certs_dir = $pki/new
default_md = sha256
policy = policy_any
unique_subject = no
rand_serial = yes
copy_extensions = none
[ policy_any ]
organizationName = optional
commonName = supplied
[ req ]
distinguished_name = req_dn
prompt = no
[ req_dn ]
CN = unused
[ ext_root ]
basicConstraints = critical,CA:true
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[ ext_issuing ]
basicConstraints = critical,CA:true,pathlen:0
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ ext_code_signing ]
basicConstraints = CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF

    # Valid from yesterday (a clock a little behind still accepts it) for
    # ten years: the signature carries no timestamp, so the publisher's
    # certificate must be valid whenever the demo runs.
    local start end
    start=$(date -u -d yesterday +%Y%m%d%H%M%SZ)
    end=$(date -u -d '+10 years' +%Y%m%d%H%M%SZ)

    # issue NAME SUBJECT ISSUER|self EXTENSIONS
    issue() {
        local name=$1 subject=$2 issuer=$3 ext=$4
        openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$pki/$name.key" 2>/dev/null
        openssl req -new -config "$pki/ca.cnf" -key "$pki/$name.key" -subj "$subject" \
            -out "$pki/$name.csr"
        if [[ $issuer == self ]]; then
            openssl ca -batch -config "$pki/ca.cnf" -selfsign -keyfile "$pki/$name.key" \
                -in "$pki/$name.csr" -extensions "$ext" -startdate "$start" -enddate "$end" \
                -notext -out "$pki/$name.pem" 2>/dev/null
        else
            openssl ca -batch -config "$pki/ca.cnf" -cert "$pki/$issuer.pem" \
                -keyfile "$pki/$issuer.key" -in "$pki/$name.csr" -extensions "$ext" \
                -startdate "$start" -enddate "$end" -notext -out "$pki/$name.pem" 2>/dev/null
        fi
    }

    issue root "/O=Zolvane Demo/CN=Zolvane Demo Root CA" self ext_root
    issue issuing "/O=Zolvane Demo/CN=Zolvane Demo Code Signing CA" root ext_issuing
    issue publisher "/O=Zolvane Demo/CN=$publisher" issuing ext_code_signing
    # The signature carries the publisher and the issuing CA; the build
    # trusts the root alone.
    cat "$pki/publisher.pem" "$pki/issuing.pem" >"$pki/publisher-chain.pem"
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
        bash "$(dirname "$0")/make_demo_tls.sh" "$pki" "$site/tls"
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
