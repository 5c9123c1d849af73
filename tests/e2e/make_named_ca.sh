#!/bin/sh
# Makes a throwaway certificate authority and a server certificate for host
# names, not addresses, for the tests that run grouppost in an empty root and
# resolve a name there. (libcurl answers "localhost" and names under it
# itself, so those names would prove nothing about the resolver.)
# Usage: make_named_ca.sh OUTPUT_DIR
# Writes ca.pem, other_ca.pem (a CA that signed nothing), server.pem and
# server.key (valid for api.grouppost.test and dns.grouppost.test), and
# ca_dir, a hashed directory holding ca.pem.
set -eu

if [ "$#" -ne 1 ]; then
  echo "usage: $0 OUTPUT_DIR" >&2
  exit 2
fi
out=$1
mkdir -p "$out"
work=$(mktemp -d "$out/.make.XXXXXX")
trap 'rm -rf "$work"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=grouppost named test CA" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=other named test CA" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -keyout "$work/other_ca.key" -out "$work/other_ca.pem" 2>/dev/null
openssl req -new -newkey rsa:2048 -nodes -subj "/CN=api.grouppost.test" \
  -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
cat >"$work/server.ext" <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:api.grouppost.test,DNS:dns.grouppost.test
EXT
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
  -CAcreateserial -days 2 -extfile "$work/server.ext" -out "$work/server.pem" 2>/dev/null
mkdir "$work/ca_dir"
cp "$work/ca.pem" "$work/ca_dir/"
openssl rehash "$work/ca_dir"

# Moved into place last, so a half-made set never looks complete.
rm -rf "${out:?}/ca_dir"
mv "$work/ca_dir" "$out/ca_dir"
for f in ca.pem other_ca.pem server.pem server.key; do
  mv "$work/$f" "$out/$f"
done
