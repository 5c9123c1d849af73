#!/usr/bin/env bash
# Builds a static libcurl for `make static`: Debian's own source of the curl
# that is installed here (8.14 or newer, from bookworm-backports on Debian
# 12), so the static binary carries the same fixes as the shared library,
# configured down to what grouppost uses: HTTP, HTTPS with OpenSSL, HTTP/2
# with nghttp2, IPv6, and c-ares as the resolver, which reads /etc/hosts and
# /etc/resolv.conf itself so that the binary never enters the C library's
# name-service switch.
#
# Usage: scripts/build-static-curl.sh [--arch ARCH] [CACHE_DIR]
# ARCH is x86_64 or aarch64 (default: this machine's). For another machine
# it cross-compiles from the same source and configuration, with Debian's
# cross compiler (gcc-aarch64-linux-gnu) against that architecture's
# libraries installed through multiarch (libssl-dev:arm64 and the like).
# CACHE_DIR defaults to $GROUPPOST_CACHE_DIR, else $XDG_CACHE_HOME/grouppost,
# else ~/.cache/grouppost: outside the work tree, so a fresh clone (as CI
# makes) reuses it. Installs into CACHE_DIR/curl-KEY and prints that prefix as
# its only line on standard output. KEY is the exact Debian version of curl
# and a hash of this script (its configure line) and of the versions of the
# libraries built against, so a change to any of them builds anew. The prefix
# appears under its name only when complete (a rename at the end), so an
# interrupted run leaves nothing that a later one takes for a build.
# Progress goes to standard error.
#
# apt runs with a private configuration (its own source list, lists and
# cache), so the system's apt setup is neither needed nor changed. Works as
# root or not. Needs: dpkg-dev, autoconf, automake, libtool, make, gcc,
# libssl-dev, libnghttp2-dev, libc-ares-dev.
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

usage_line="[--arch x86_64|aarch64] [CACHE_DIR]"
target=$(uname -m)
if [[ "${1:-}" == --arch ]]; then
  [[ $# -ge 2 ]] || usage "$usage_line"
  target=$2
  shift 2
fi
[[ $# -le 1 ]] || usage "$usage_line"
case "$target" in
  x86_64) target_arch=amd64 ;;
  aarch64) target_arch=arm64 ;;
  *) usage "$usage_line" ;;
esac

cache=${1:-${GROUPPOST_CACHE_DIR:-${XDG_CACHE_HOME:-${HOME:?set HOME or GROUPPOST_CACHE_DIR}/.cache}/grouppost}}
cache=$(realpath -m "$cache")
# The machine's own architecture: another one's packages may be installed
# beside them (multiarch) at other versions. The source is that of the
# machine's own libcurl; the libraries built against are the target's.
arch=$(dpkg --print-architecture)
# Through the development package, whose name is the same on Debian 12 and
# 13 (the runtime library is libcurl4t64 on 13).
version=$(dpkg-query -W -f='${Version}' "libcurl4-openssl-dev:$arch")
built_against=$(dpkg-query -W -f='${Package}=${Version}\n' \
  "libssl-dev:$target_arch" "libnghttp2-dev:$target_arch" \
  "libc-ares-dev:$target_arch" "libidn2-dev:$target_arch" \
  "libunistring-dev:$target_arch" "libc6-dev:$target_arch")
configure_host=()
if [[ "$target_arch" != "$arch" ]]; then
  # Linked as the program is: the toolchain file's flags put the multiarch
  # glibc, with the archive's fixes, before the cross compiler's own copy.
  cross_ldflags=$(cmake -DTOOLCHAIN="$GROUPPOST_TREE/cmake/$target-linux-gnu.cmake" \
    -P "$GROUPPOST_TREE/cmake/toolchain_linker_flags.cmake")
  configure_host=(--host="$target-linux-gnu" CC="$target-linux-gnu-gcc"
    PKG_CONFIG="$target-linux-gnu-pkg-config" LDFLAGS="$cross_ldflags")
  built_against+=$'\n'$(dpkg-query -W -f='${Package}=${Version}\n' "gcc-$target-linux-gnu")
  built_against+=$'\n'$cross_ldflags
  command -v "$target-linux-gnu-gcc" >/dev/null ||
    { echo "no $target-linux-gnu-gcc: run scripts/install-deps.sh $target" >&2; exit 1; }
fi
recipe=$( { cat "${BASH_SOURCE[0]}"; echo "$target"; echo "$built_against"; } | sha256sum | cut -c1-12)
prefix="$cache/curl-$target-${version//[:~+]/_}-$recipe"
if [[ -f "$prefix/.complete" ]]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
# Two builds of the same key at once (two clones, one cache) take turns; the
# second then finds the first one's prefix.
exec 9>"$cache/.lock"
flock 9
if [[ -f "$prefix/.complete" ]]; then
  echo "$prefix"
  exit 0
fi

started=$SECONDS
# Holding the lock, any work directory left is a killed run's.
rm -rf "$cache"/.build.*
work=$(mktemp -d "$cache/.build.XXXXXX")
trap 'rm -rf "$work"' EXIT

apt_dir="$work/apt"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" \
  "$apt_dir/cache/archives/partial"
# The machine's own mirrors, for source packages: each suite that offers
# binary packages offers their sources too. apt lists them whatever the
# layout of its sources (deb822 .sources files, sources.list, .list files).
# On Debian 12 Debian 13's suite on the same mirror is added: where the
# mirror lacks the source of curl's backport, it holds the same upstream
# release.
signed_by=''
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[[ ! -r "$keyring" ]] || signed_by="Signed-By: $keyring"
# shellcheck disable=SC2016 # apt's own placeholders
apt_package_targets '$(REPO_URI) $(RELEASE) $(COMPONENT)' |
  awk -v signed_by="$signed_by" '
    { components[$1 " " $2] = components[$1 " " $2] " " $3 }
    $2 == "bookworm" { components[$1 " trixie"] = components[$1 " bookworm"] }
    END {
      for (entry in components) {
        split(entry, part, " ")
        print "Types: deb-src\nURIs: " part[1] "\nSuites: " part[2]
        print "Components:" components[entry]
        if (signed_by != "") print signed_by
        print ""
      }
    }' >"$apt_dir/sources.list.d/machine-src.sources"
[[ -s "$apt_dir/sources.list.d/machine-src.sources" ]] ||
  { echo "apt lists no Debian suite to fetch curl's source from" >&2; exit 1; }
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

apt-get "${apt_options[@]}" -q update >&2
# The installed version's own source first; where the mirror lacks it (a
# backport's source can be missing from a partial mirror), Debian's other
# revisions of the same upstream release, newest first: the same code with
# Debian's patches, security ones included.
upstream=${version#*:}
upstream=${upstream%%-*}
mapfile -t candidates < <(
  echo "$version"
  apt-cache "${apt_options[@]}" showsrc curl 2>/dev/null |
    awk '/^Version:/ {print $2}' | grep -F -- "$upstream-" | sort -u |
    sort -rV | grep -vxF -- "$version" || true)
mkdir "$work/src"
built=''
for candidate in "${candidates[@]}"; do
  echo "fetching the source of curl $candidate" >&2
  if (cd "$work/src" && apt-get "${apt_options[@]}" -q source "curl=$candidate") >&2; then
    built=$candidate
    break
  fi
  rm -rf "${work:?}/src" && mkdir "$work/src"
done
[[ -n "$built" ]] || { echo "no source of curl $upstream could be fetched" >&2; exit 1; }
source_dir=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'curl-*' | head -n 1)
[[ -n "$source_dir" ]] || { echo "apt-get source left no curl-* tree" >&2; exit 1; }
cd "$source_dir"

# Debian's tree arrives with every patch applied, the ones that turn it into
# its GnuTLS (and, in older versions, NSS) flavours too; those are undone,
# last first, so the tree is the OpenSSL one.
mapfile -t flavour_patches < <(awk '$1 !~ /^#/ {print $1}' debian/patches/series |
  grep -E '^[0-9]+_(gnutls|nss)\.patch$' | tac)
for patch_name in "${flavour_patches[@]}"; do
  echo "reverting debian/patches/$patch_name" >&2
  patch -R -p1 -s <"debian/patches/$patch_name"
done

# One change of grouppost's own. c-ares takes its lookup order from
# nsswitch.conf, reading only the first letter of each word there: systemd's
# "hosts: resolve [!UNAVAIL=return] mymachines ... files" reads as "DNS,
# then the hosts file", and a DNS failure (no server reachable) ends the
# lookup before /etc/hosts is read. The order is fixed instead: /etc/hosts,
# then the name servers of /etc/resolv.conf, as nearly every machine's own
# configuration says.
patch -p1 -s <<'PATCH'
--- a/lib/asyn-ares.c
+++ b/lib/asyn-ares.c
@@ -166,6 +166,9 @@
 
   options.sock_state_cb = sock_state_cb;
   options.sock_state_cb_data = data;
+  /* grouppost: /etc/hosts, then DNS, whatever nsswitch.conf says */
+  options.lookups = (char *)"fb";
+  optmask |= ARES_OPT_LOOKUPS;
 
   DEBUGASSERT(!ares->channel);
   /*
PATCH

autoreconf -fi >/dev/null 2>&1 || { autoreconf -fi >&2; exit 1; }

# Proxy support stays (grouppost sets an empty proxy and checks every setopt)
# and so do verbose error texts, so failures read as in the default build.
# The trust store is always set by grouppost itself: no compiled-in default.
# The build folder's name (random) stays out of the objects' debug
# information, and so out of the build ID of every binary linking them. A
# section per function lets the linker drop what grouppost never calls.
./configure --prefix="$prefix" "${configure_host[@]}" \
  CFLAGS="-O2 -g -ffunction-sections -fdata-sections -ffile-prefix-map=$source_dir=." \
  --disable-shared --enable-static --with-pic \
  --disable-dependency-tracking --disable-maintainer-mode \
  --with-openssl --with-nghttp2 \
  --enable-ipv6 --disable-threaded-resolver --enable-ares \
  --enable-http --enable-proxy --enable-verbose \
  --disable-ftp --disable-file --disable-ldap --disable-ldaps \
  --disable-rtsp --disable-dict --disable-telnet --disable-tftp \
  --disable-pop3 --disable-imap --disable-smb --disable-smtp \
  --disable-gopher --disable-mqtt --disable-ipfs --disable-websockets \
  --disable-docs \
  --disable-ntlm --disable-kerberos-auth \
  --disable-negotiate-auth --disable-aws --disable-cookies --disable-alt-svc \
  --disable-hsts --disable-doh --disable-unix-sockets --disable-netrc \
  --disable-libcurl-option --disable-mime \
  --without-zlib --without-brotli --without-zstd \
  --without-libpsl --with-libidn2 --without-librtmp \
  --without-libssh2 --without-libssh --without-wolfssh \
  --without-libgsasl --without-gssapi \
  --without-nghttp3 --without-ngtcp2 --without-quiche --without-msh3 \
  --without-ca-bundle --without-ca-path --without-ca-fallback \
  >"$work/configure.log" 2>&1 || { tail -n 40 "$work/configure.log" >&2; exit 1; }

# Only the library and its headers, staged and then moved into place whole.
make -j2 -C lib >"$work/make.log" 2>&1 || { tail -n 40 "$work/make.log" >&2; exit 1; }
stage="$work/stage"
make -C lib install DESTDIR="$stage" >/dev/null
make -C include install DESTDIR="$stage" >/dev/null
make install-pkgconfigDATA install-binSCRIPTS DESTDIR="$stage" >/dev/null
grep -E '^  (Protocols|Features|SSL|HTTP2|IPv6|Verbose|Proxy)' "$work/configure.log" >&2 || true
echo "$built" >"$stage$prefix/SOURCE_VERSION"
# The fetched source files' hashes, for the build record: the .dsc names
# the others' hashes too, so the first line pins the whole source.
(cd "$work/src" && find . -maxdepth 1 -type f -printf '%P\n' | LC_ALL=C sort |
  xargs -d '\n' sha256sum --) >"$stage$prefix/SOURCE_SHA256SUMS"
touch "$stage$prefix/.complete"
mv -T "$stage$prefix" "$prefix"
echo "static libcurl $built (installed: $version) built in $((SECONDS - started)) s: $prefix" >&2
echo "$prefix"
