#!/usr/bin/env bash
# Installs the Debian packages that a make target needs, and no more, on
# Debian 12 or 13. As root it runs apt-get; otherwise, or with
# GROUPPOST_DEPS_CHECK=1 (plain `make`), it prints the exact lines to run.
# Usage: scripts/install-deps.sh SET...
# The sets are the first column of the table below; each make target names
# the ones it needs. apt waits up to five minutes for its lock, for a machine
# still busy with its first automatic upgrade. Nothing is upgraded that the
# sets do not name.
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# set      packages (names that exist on Debian 12 and 13 alike)
read -r -d '' table <<'TABLE' || true
build      make cmake ninja-build g++ pkg-config     # the program
build      libcurl4-openssl-dev libssl-dev           # libcurl (new enough: curl_minimum) and OpenSSL's trust-store default
build      libidn2-dev                               # international host names in their ASCII form
build      libseccomp-dev                            # the filter generator, which compiles the lock-down's system-call filter at build time
build      libgtest-dev scdoc                        # the tests' framework, which configuring finds, and the manual page
test       util-linux                                # setpriv: a test runs grouppost as an unprivileged user
test       openssl ca-certificates                   # the throwaway test CA; the system trust store a TLS test uses
test       nghttp2-server                            # nghttpd, the HTTP/2 peer in the tests
test       man-db groff-base                         # man --warnings and lexgrog check the page
test       bash-completion zsh fish                  # each completion is tried in its shell
lint       clang-format clang-tidy shellcheck        # make lint
lint       libc-ares-dev                             # c-ares's header, for clang-tidy on src/static_link
deb        build-essential debhelper dpkg-dev lintian  # make deb, make check-deb
deb        valgrind                                  # the package build-depends on its header
sanitize   clang libclang-rt-dev                     # Clang (the code must build with both compilers), its sanitizer runtimes and libFuzzer
valgrind   valgrind
static     libcurl4-openssl-dev                      # Debian's libcurl.a, linked into the static binary as the package ships it
static     libssl-dev libnghttp2-dev libnghttp3-dev libssh2-1-dev libpsl-dev  # the archives libcurl.a was built with
static     libbrotli-dev libzstd-dev zlib1g-dev      # libcurl's content decoders; zlib and zstd are OpenSSL's too
static     libkrb5-dev libldap-dev librtmp-dev       # the headers of the GSSAPI, LDAP and RTMP stubs (src/static_link)
static     libc-ares-dev                             # c-ares answers getaddrinfo, instead of the C library's name service
static     libidn2-dev libunistring-dev              # international host names, in libcurl and ours
static     libseccomp-dev                            # the filter generator, run in the build root for either target
aarch64    gcc-aarch64-linux-gnu g++-aarch64-linux-gnu binutils-aarch64-linux-gnu
aarch64    libc6-dev:arm64 libcurl4-openssl-dev:arm64 libssl-dev:arm64 libnghttp2-dev:arm64
aarch64    libnghttp3-dev:arm64 libssh2-1-dev:arm64 libpsl-dev:arm64 libbrotli-dev:arm64
aarch64    libzstd-dev:arm64 zlib1g-dev:arm64 libkrb5-dev:arm64 libldap-dev:arm64 librtmp-dev:arm64
aarch64    libc-ares-dev:arm64 libidn2-dev:arm64 libunistring-dev:arm64 libseccomp-dev:arm64
qemu       qemu-user-static                          # runs the aarch64 binary, no binfmt needed
bench      hyperfine nginx libnginx-mod-http-echo curl time
image      buildah                                   # make image builds the Containerfile
image      netavark                                  # the network backend Debian 13's buildah needs to build at all, FROM scratch too
image      jq binutils-aarch64-linux-gnu             # the SBOM's JSON; the arm64 binary stripped for the image and the tarball
release    jq node-spdx-license-ids node-spdx-exceptions  # the release check reads the SBOM and the image's layout, and checks the licence ids against SPDX's lists
podman     podman runc                               # make test-image runs the image
rebuild    reprotest diffoscope-minimal              # make check-reproducible builds the release again, varied, and compares
rebuild    disorderfs faketime locales-all           # the variations of file order, clock and locale
roots      mmdebstrap uidmap                         # the build root of the static binaries (uidmap: without root), and the fresh roots of CI
TABLE

# A libcurl new enough (older ones throw away an HTTP/2 answer that the
# server sends before it has read the body): Debian 13 has it; Debian 12
# takes curl's own packages, and only those, from bookworm-backports.
minimum_curl=$(curl_minimum)
[[ -n "$minimum_curl" ]] || fail "cmake/libraries.cmake names no libcurl minimum"
curl_packages=(curl libcurl4 libcurl4-openssl-dev)
backports_list=/etc/apt/sources.list.d/grouppost-bookworm-backports.sources
apt_install=(apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=300)

[[ $# -gt 0 ]] || usage "SET... (sets: $(awk '{print $1}' <<<"$table" | sort -u | xargs))"
wanted=()
for set in "$@"; do
  grep -q "^$set " <<<"$table" || fail "no package set '$set'"
  read -ra row <<<"$(awk -v set="$set" '$1 == set {sub(/#.*/, ""); $1 = ""; print}' <<<"$table" | xargs)"
  wanted+=("${row[@]}")
done

arch=$(native_arch)
codename=$(debian_codename)

# A package given without an architecture counts in the machine's own, or
# is one for every architecture.
installed_here() {
  if [[ "$1" == *:* ]]; then
    package_installed "$1"
  else
    package_installed "$1:$arch" || package_installed "$1:all"
  fi
}

curl_is_recent() {
  local version
  version=$(package_version "libcurl4-openssl-dev:$arch")
  [[ -n "$version" ]] && dpkg --compare-versions "$version" ge "$minimum_curl"
}


# Another architecture's library installs at the version of the machine's
# own build of it (Multi-Arch: same), when that is installed.
pinned() {
  local name=${1%%:*} version
  version=$(package_version "$name:$arch")
  if [[ "$1" == *:* && "$1" != *":$arch" && -n "$version" ]]; then
    echo "$1=$version"
  else
    echo "$1"
  fi
}

missing=()
for package in "${wanted[@]}"; do
  installed_here "$package" || missing+=("$(pinned "$package")")
done

from_backports=()
if [[ "$codename" == bookworm ]] && printf '%s\n' "${wanted[@]}" | grep -qxF libcurl4-openssl-dev && ! curl_is_recent; then
  # The runtime library goes with the headers, and the curl command too
  # when it is wanted or the machine has it, or apt would remove it.
  from_backports=(libcurl4-openssl-dev/bookworm-backports libcurl4/bookworm-backports)
  if printf '%s\n' "${wanted[@]}" | grep -qxF curl || package_installed "curl:$arch"; then
    from_backports+=(curl/bookworm-backports)
  fi
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | grep -vxF -f <(printf '%s\n' "${curl_packages[@]}") || true)
fi

# libpsl-dev's amd64 and arm64 builds (Multi-Arch: same) ship differing
# copies of one manual page, so dpkg refuses to install the second beside
# the first; the page is left out, for both.
psl_man_exclude=''
psl_man_config=/etc/dpkg/dpkg.cfg.d/grouppost-libpsl-man
if printf '%s\n' "${wanted[@]}" | grep -qx 'libpsl-dev:arm64' && [[ ! -f "$psl_man_config" ]]; then
  psl_man_exclude=1
fi

add_arch=''
if printf '%s\n' "${wanted[@]}" | grep -q ':arm64$' && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  add_arch=1
fi

install_line=()
if [[ ${#missing[@]} -gt 0 || ${#from_backports[@]} -gt 0 ]]; then
  mapfile -t install_line < <(printf '%s\n' "${missing[@]}" "${from_backports[@]}" | sed '/^$/d' | sort -u)
fi
[[ ${#install_line[@]} -gt 0 || -n "$add_arch" || -n "$psl_man_exclude" ]] || exit 0

add_backports=''
backports_stanza=''
if [[ ${#from_backports[@]} -gt 0 && -z "$(apt_mirror bookworm-backports)" ]]; then
  add_backports=1
  mirror=$(apt_mirror "$codename")
  [[ -n "$mirror" ]] || fail "no Debian mirror found in apt's sources to add bookworm-backports from"
  backports_stanza="Types: deb
URIs: $mirror
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
fi

if [[ $(id -u) -ne 0 || "${GROUPPOST_DEPS_CHECK:-}" == 1 ]]; then
  echo "grouppost needs these Debian packages; as root, run (or make deps):" >&2
  [[ -z "$add_arch" ]] || echo "  dpkg --add-architecture arm64" >&2
  [[ -z "$psl_man_exclude" ]] || echo "  echo path-exclude=/usr/share/man/man3/libpsl.3.gz > $psl_man_config" >&2
  if [[ -n "$add_backports" ]]; then
    mapfile -t stanza_lines <<<"$backports_stanza"
    # shellcheck disable=SC2028 # the \n is for the printf the user runs
    echo "  printf '%s\\n'$(printf " '%s'" "${stanza_lines[@]}") > $backports_list" >&2
  fi
  echo "  apt-get update" >&2
  echo "  ${apt_install[*]} ${install_line[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if [[ -n "$add_arch" ]]; then
  echo "Adding the arm64 architecture"
  dpkg --add-architecture arm64
fi
if [[ -n "$psl_man_exclude" ]]; then
  echo "Leaving libpsl-dev's manual page out (its architectures' copies differ): $psl_man_config"
  echo 'path-exclude=/usr/share/man/man3/libpsl.3.gz' >"$psl_man_config"
fi
if [[ -n "$add_backports" ]]; then
  echo "Adding bookworm-backports for libcurl $minimum_curl: $backports_list"
  printf '%s\n' "$backports_stanza" >"$backports_list"
fi
echo "Installing: ${install_line[*]} (waiting up to 5 minutes for apt's lock if another install holds it)"
apt-get update -q -o DPkg::Lock::Timeout=300
"${apt_install[@]}" "${install_line[@]}" </dev/null
