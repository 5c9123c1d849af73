#!/usr/bin/env bash
# Builds a static libcurl for `make static`: Debian's own source of the curl
# that is installed here, so the static binary carries the same fixes as the
# shared library, configured down to what grouppost uses (HTTP, HTTPS with
# OpenSSL, HTTP/2 with nghttp2, IPv6, the threaded resolver).
#
# Usage: scripts/build-static-curl.sh CACHE_DIR
# Installs into CACHE_DIR/VERSION and prints that prefix as its only line on
# standard output; a prefix already complete is reused, so a second run does
# nothing. Progress goes to standard error.
#
# apt runs with a private configuration (its own source list, lists and
# cache), so the system's apt setup is neither needed nor changed. Works as
# root or not. Needs: dpkg-dev, autoconf, automake, libtool, make, gcc,
# libssl-dev, libnghttp2-dev.
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 CACHE_DIR" >&2
  exit 2
fi

version=$(dpkg-query -W -f='${Version}' libcurl4)
cache=$(realpath -m "$1")
prefix="$cache/${version//:/_}"
stamp="$prefix/.complete"
if [[ -f "$stamp" ]]; then
  echo "$prefix"
  exit 0
fi

system_sources=/etc/apt/sources.list.d/debian.sources
[[ -r "$system_sources" ]] || {
  echo "no $system_sources to derive the source entries from" >&2
  exit 1
}

started=$SECONDS
rm -rf "$prefix"  # what an interrupted run left
mkdir -p "$cache"
work=$(mktemp -d "$cache/.build.XXXXXX")
trap 'rm -rf "$work"' EXIT

apt_dir="$work/apt"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" \
  "$apt_dir/cache/archives/partial"
# The machine's own mirrors and keys, for source packages: each stanza that
# offers binary packages offers their sources too.
sed -E 's/^Types:.*\<deb\>.*$/Types: deb-src/' "$system_sources" \
  >"$apt_dir/sources.list.d/debian-src.sources"
# No locking: the lists and cache are this run's alone, and a user other than
# root could not take the system's lock anyway. The sandbox user is whoever
# runs this, since apt's own user cannot enter the private directory.
apt_options=(
  -o Dir::Etc::SourceList=/dev/null
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o Debug::NoLocking=1
  -o "APT::Sandbox::User=$(id -un)"
)

echo "fetching the source of curl $version" >&2
apt-get "${apt_options[@]}" -q update >&2
mkdir "$work/src"
(cd "$work/src" && apt-get "${apt_options[@]}" -q source "curl=$version") >&2
source_dir=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'curl-*' | head -n 1)
[[ -n "$source_dir" ]] || { echo "apt-get source left no curl-* tree" >&2; exit 1; }
cd "$source_dir"

# Debian's tree arrives with every patch applied, the ones that turn it into
# its GnuTLS and NSS flavours too; those are undone, last first, so the tree
# is the OpenSSL one.
mapfile -t flavour_patches < <(awk '$1 !~ /^#/ {print $1}' debian/patches/series |
  grep -E '^[0-9]+_(gnutls|nss)\.patch$' | tac)
for patch_name in "${flavour_patches[@]}"; do
  echo "reverting debian/patches/$patch_name" >&2
  patch -R -p1 -s <"debian/patches/$patch_name"
done

autoreconf -fi >/dev/null 2>&1 || { autoreconf -fi >&2; exit 1; }

# Proxy support stays (grouppost sets an empty proxy and checks every setopt)
# and so do verbose error texts, so failures read as in the default build.
# The trust store is always set by grouppost itself: no compiled-in default.
./configure --prefix="$prefix" \
  --disable-shared --enable-static --with-pic \
  --disable-dependency-tracking --disable-maintainer-mode \
  --with-openssl --with-nghttp2 \
  --enable-ipv6 --enable-threaded-resolver \
  --enable-http --enable-proxy --enable-verbose \
  --disable-ftp --disable-file --disable-ldap --disable-ldaps \
  --disable-rtsp --disable-dict --disable-telnet --disable-tftp \
  --disable-pop3 --disable-imap --disable-smb --disable-smtp \
  --disable-gopher --disable-mqtt --disable-manual \
  --disable-ntlm --disable-ntlm-wb --disable-kerberos-auth \
  --disable-negotiate-auth --disable-aws --disable-cookies --disable-alt-svc \
  --disable-hsts --disable-doh --disable-unix-sockets --disable-netrc \
  --disable-libcurl-option --disable-mime \
  --without-zlib --without-brotli --without-zstd \
  --without-libpsl --without-libidn2 --without-librtmp \
  --without-libssh2 --without-libssh --without-wolfssh \
  --without-libgsasl --without-gssapi \
  --without-nghttp3 --without-ngtcp2 --without-quiche --without-msh3 \
  --without-hyper \
  --without-ca-bundle --without-ca-path --without-ca-fallback \
  >"$work/configure.log" 2>&1 || { tail -n 40 "$work/configure.log" >&2; exit 1; }

# Only the library and its headers: the curl tool is not needed.
make -j"$(nproc)" -C lib >"$work/make.log" 2>&1 || { tail -n 40 "$work/make.log" >&2; exit 1; }
make -C lib install >/dev/null
make -C include install >/dev/null
make install-pkgconfigDATA install-binSCRIPTS >/dev/null

grep -E '^  (Protocols|Features|SSL|HTTP2|IPv6|Resolver|Verbose|Proxy)' "$work/configure.log" >&2 || true
touch "$stamp"
echo "static libcurl $version built in $((SECONDS - started)) s: $prefix" >&2
echo "$prefix"
