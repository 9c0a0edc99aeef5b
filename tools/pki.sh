# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# A throw-away PKI made with the openssl command: the code-signing and
# timestamping chains of the signature-test fixtures, the demo site and the
# end-to-end tests. Sourced by tests/fixtures/authenticode/make_fixtures.sh,
# tools/demo/make_demo_site.sh and tests/e2e/download_under_x.sh; needs bash
# and openssl.
#
#   pki_init DIR START END
#       Starts a PKI in DIR: an empty CA database and the openssl
#       configuration (DIR/ca.cnf) with one extension profile per kind of
#       certificate below. What is issued afterwards is valid from START to
#       END (YYYYMMDDHHMMSSZ, UTC) unless the call names its own period.
#
#   pki_root NAME SUBJECT [START END]
#       A self-signed root CA.
#   pki_intermediate NAME SUBJECT ISSUER [START END]
#       A CA below ISSUER that may issue end-entity certificates only
#       (pathlen 0).
#   pki_code_signing [--critical-eku] NAME SUBJECT ISSUER [START END]
#       A publisher: extended key usage codeSigning, marked critical with
#       --critical-eku (RFC 5280 4.2.1.12 leaves that to the issuer; a
#       verifier must accept both).
#   pki_server_auth NAME SUBJECT ISSUER [START END]
#       An end entity for TLS servers (serverAuth), not for signing code.
#   pki_no_eku NAME SUBJECT ISSUER [START END]
#       An end entity without extended key usage.
#   pki_timestamping NAME SUBJECT ISSUER [START END]
#       An RFC 3161 timestamping authority: its extended key usage is
#       timeStamping alone and critical, as RFC 3161 2.3 requires.
#
#       Each writes DIR/NAME.key (RSA 2048, readable by its owner only) and
#       DIR/NAME.pem. ISSUER is the NAME of a CA made before. SUBJECT is in
#       the -subj form ("/O=.../CN=..."); the common name is required, the
#       organisation optional, other fields are dropped.
#
#   pki_chain NAME [CA...]
#       DIR/NAME-chain.pem: NAME's certificate and then the CAs', the
#       certificates a signature carries.

# pki_init DIR START END
pki_init() {
    _pki_dir=$1
    _pki_start=$2
    _pki_end=$3
    # A fresh database: an interrupted earlier run leaves nothing behind
    # that the new certificates would be checked against.
    rm -rf "$_pki_dir/new"
    rm -f "$_pki_dir"/index.txt*
    mkdir -p "$_pki_dir/new"
    : >"$_pki_dir/index.txt"
    cat >"$_pki_dir/ca.cnf" <<EOF
[ ca ]
default_ca = ca_default
[ ca_default ]
database = $_pki_dir/index.txt
new_certs_dir = $_pki_dir/new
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
[ ext_intermediate ]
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
[ ext_code_signing_critical_eku ]
basicConstraints = CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = critical,codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ ext_server_auth ]
basicConstraints = CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ ext_no_eku ]
basicConstraints = CA:false
keyUsage = critical,digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ ext_timestamping ]
basicConstraints = CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = critical,timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF
}

# _pki_issue PROFILE NAME SUBJECT ISSUER|self [START END]
_pki_issue() {
    local ext=$1 name=$2 subject=$3 issuer=$4 start=${5:-$_pki_start} end=${6:-$_pki_end}
    [[ -n ${_pki_dir:-} ]] || {
        echo "pki.sh: pki_init was not called" >&2
        return 1
    }
    local dir=$_pki_dir
    (
        umask 077
        openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$dir/$name.key" 2>/dev/null
    )
    openssl req -new -config "$dir/ca.cnf" -key "$dir/$name.key" -subj "$subject" \
        -out "$dir/$name.csr"
    local signer
    if [[ $issuer == self ]]; then
        signer=(-selfsign -keyfile "$dir/$name.key")
    else
        signer=(-cert "$dir/$issuer.pem" -keyfile "$dir/$issuer.key")
    fi
    openssl ca -batch -config "$dir/ca.cnf" "${signer[@]}" -in "$dir/$name.csr" \
        -extensions "$ext" -startdate "$start" -enddate "$end" -notext \
        -out "$dir/$name.pem" 2>/dev/null
}

pki_root() { _pki_issue ext_root "$1" "$2" self "${@:3}"; }
pki_intermediate() { _pki_issue ext_intermediate "$@"; }
pki_code_signing() {
    if [[ ${1:-} == --critical-eku ]]; then
        shift
        _pki_issue ext_code_signing_critical_eku "$@"
    else
        _pki_issue ext_code_signing "$@"
    fi
}
pki_server_auth() { _pki_issue ext_server_auth "$@"; }
pki_no_eku() { _pki_issue ext_no_eku "$@"; }
pki_timestamping() { _pki_issue ext_timestamping "$@"; }

# pki_chain NAME [CA...]
pki_chain() {
    local name=$1 cert
    shift
    local files=("$_pki_dir/$name.pem")
    for cert in "$@"; do files+=("$_pki_dir/$cert.pem"); done
    cat "${files[@]}" >"$_pki_dir/$name-chain.pem"
}
