#!/bin/sh
# Makes a throwaway certificate authority and a server certificate signed by
# it, for the end-to-end tests' TLS servers on the loopback addresses, or on
# the names given.
# Usage: make_test_ca.sh OUTPUT_DIR [SUBJECT_ALT_NAMES]
#   SUBJECT_ALT_NAMES as openssl writes them ("DNS:api.example.test,..."):
#   by default the loopback addresses, localhost and the names under it,
#   and one international name under it in its ASCII form, which a wildcard
#   never matches.
# Writes ca.pem (the trust anchor the client is pointed at), server.pem and
# server.key (the test servers' identity), and other_ca.pem (a second CA that
# signed nothing, for runs that must not trust the server), and ca_dir and
# other_ca_dir, hashed directories holding one of the two each.
# Where GROUPPOST_TEST_SCRATCH is set, the CA goes into the folder of
# OUTPUT_DIR's name beneath it instead, as the suites then look for it
# there: test runs of one build side by side each make their own.
set -eu

if [ "$#" -lt 1 ] || [ "$#" -gt 2 ]; then
  echo "usage: $0 OUTPUT_DIR [SUBJECT_ALT_NAMES]" >&2
  exit 2
fi
out=$1
if [ -n "${GROUPPOST_TEST_SCRATCH:-}" ]; then
  out=$GROUPPOST_TEST_SCRATCH/$(basename "$out")
fi
names=${2:-IP:127.0.0.1,IP:127.0.0.2,IP:::1,DNS:localhost,DNS:*.localhost,DNS:xn--bcher-kva.localhost}
mkdir -p "$out"
work=$(mktemp -d "$out/.make.XXXXXX")
trap 'rm -rf "$work"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=grouppost test CA" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=other test CA" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -keyout "$work/other_ca.key" -out "$work/other_ca.pem" 2>/dev/null

openssl req -new -newkey rsa:2048 -nodes -subj "/CN=localhost" \
  -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null

cat >"$work/server.ext" <<EXT
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=$names
EXT

openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
  -CAcreateserial -days 2 -extfile "$work/server.ext" -out "$work/server.pem" 2>/dev/null

for name in ca other_ca; do
  mkdir "$work/${name}_dir"
  cp "$work/$name.pem" "$work/${name}_dir/"
  openssl rehash "$work/${name}_dir"
done

# Moved into place last, so a half-made directory never looks complete.
for f in ca_dir other_ca_dir; do
  rm -rf "${out:?}/$f"
  mv "$work/$f" "$out/$f"
done
for f in ca.pem other_ca.pem server.pem server.key; do
  mv "$work/$f" "$out/$f"
done
