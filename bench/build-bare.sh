#!/usr/bin/env bash
# Builds bench/bare_post.c as a static PIE on the static OpenSSL that the
# static grouppost links (the archives of the machine it runs on: the build
# root's, through scripts/build-root.sh), with the same hardening and
# section garbage collection, so the two differ only in what they do.
# Usage: bench/build-bare.sh OUT
#   e.g.  scripts/build-root.sh "build static" bench/build-bare.sh build-static/bare/bare_post
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"

[[ $# -eq 1 ]] || usage "OUT"
out=$1
mkdir -p "$(dirname "$out")"
# pkg-config names what Debian's libcrypto.a needs beside it (zlib, zstd).
read -ra openssl_libs < <(pkg-config --static --libs libssl libcrypto)
# The linker warns of glibc's name service behind libcrypto's socket BIOs;
# nothing here calls it: the address is given.
gcc -std=c11 -O2 -Wall -Wextra -Wpedantic -Wconversion -Wshadow \
  -ffunction-sections -fdata-sections -fPIE -static-pie \
  -Wl,--gc-sections -Wl,-z,relro,-z,now -Wl,-z,noexecstack \
  -Wl,-z,pack-relative-relocs \
  -o "$out" "$GROUPPOST_TREE/bench/bare_post.c" "${openssl_libs[@]}"
