#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The demo site's TLS certificate, issued by the demo root CA that the demo
# build trusts for https (TZL_TLS_ANCHORS):
#
#   make_demo_tls.sh PKI_DIR OUT_DIR
#
# PKI_DIR holds the demo CA (root.pem, root.key; made by make_demo_site.sh
# ca). OUT_DIR/server.pem and OUT_DIR/server.key are made afresh: a P-256 key
# and a certificate for 127.0.0.1 and localhost, valid for two years. The
# key stays in the build folder (mode 600). Needs: openssl.
set -euo pipefail

die() {
    echo "make_demo_tls.sh: $*" >&2
    exit 1
}

[[ $# -eq 2 ]] || die "usage: make_demo_tls.sh PKI_DIR OUT_DIR"
pki=$1
out=$2
[[ -s $pki/root.pem && -s $pki/root.key ]] || die "no demo CA in $pki: configure the demo preset first"
command -v openssl >/dev/null || die "openssl is needed for the demo certificate (apt-get install openssl)"

mkdir -p "$out"
chmod 700 "$out"
umask 077
work=$(mktemp -d "$out/new.XXXXXX")
trap 'rm -rf "$work"' EXIT

cat >"$work/ext.cnf" <<'CNF'
[ server ]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1,DNS:localhost
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF

openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$work/server.key" 2>/dev/null
openssl req -new -key "$work/server.key" -subj "/O=Zolvane Demo/CN=127.0.0.1" -out "$work/server.csr"
openssl x509 -req -in "$work/server.csr" -CA "$pki/root.pem" -CAkey "$pki/root.key" \
    -set_serial "0x$(openssl rand -hex 16)" -days 730 -extfile "$work/ext.cnf" -extensions server \
    -out "$work/server.pem" 2>/dev/null
mv "$work/server.key" "$out/server.key"
mv "$work/server.pem" "$out/server.pem"
chmod 644 "$out/server.pem"
echo "Demo TLS certificate for 127.0.0.1 in $out, issued by the demo root CA"
