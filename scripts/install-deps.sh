#!/usr/bin/env bash
# Installs the Debian packages that building and testing grouppost need.
# As root it runs apt-get; otherwise it prints the exact lines to run.
# Usage: scripts/install-deps.sh [aarch64]
# With aarch64, only what the aarch64 targets need on top (make static
# ARCH=aarch64, make test-aarch64, make release): the cross compilers, qemu
# and the arm64 libraries through multiarch. Nothing else ever adds the arm64
# architecture.
set -euo pipefail

if [[ $# -gt 1 || ($# -eq 1 && "$1" != aarch64) ]]; then
  echo "usage: $0 [aarch64]" >&2
  exit 2
fi

if [[ "${1:-}" == aarch64 ]]; then
  # The arm64 libraries are Multi-Arch: same, so apt installs them at the
  # machine's own versions of the same packages, from the same suite.
  cross_packages=(
    gcc-aarch64-linux-gnu g++-aarch64-linux-gnu binutils-aarch64-linux-gnu
    qemu-user-static  # qemu-aarch64-static runs the binary, no binfmt needed
    libc6-dev:arm64 libssl-dev:arm64 libnghttp2-dev:arm64 libc-ares-dev:arm64
  )
  cross_missing=()
  for package in "${cross_packages[@]}"; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -qx 'install ok installed' ||
      cross_missing+=("$package")
  done
  add_arch=''
  dpkg --print-foreign-architectures | grep -qx arm64 || add_arch=1
  if [[ ${#cross_missing[@]} -eq 0 && -z "$add_arch" ]]; then
    exit 0
  fi
  if [[ $(id -u) -ne 0 ]]; then
    echo "the aarch64 build needs these Debian packages; as root, run:" >&2
    if [[ -n "$add_arch" ]]; then echo "  dpkg --add-architecture arm64" >&2; fi
    echo "  apt-get update" >&2
    echo "  apt-get install -y --no-install-recommends ${cross_missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  if [[ -n "$add_arch" ]]; then
    echo "Adding the arm64 architecture"
    dpkg --add-architecture arm64
  fi
  apt-get update -q
  echo "Installing: ${cross_missing[*]}"
  apt-get install -y -q --no-install-recommends "${cross_missing[@]}" </dev/null
  exit 0
fi

packages=(
  make cmake ninja-build g++ clang   # both compilers: the build must pass with each
  libclang-rt-14-dev                 # libFuzzer and the sanitizer runtimes
  valgrind                           # make valgrind
  util-linux                         # setpriv: a test runs grouppost as an unprivileged user
  pkg-config
  libcurl4-openssl-dev               # the HTTP client (OpenSSL, HTTP/2), 8.14 or newer
  libssl-dev openssl                 # the test server's TLS and the throwaway test CA
  ca-certificates                    # the system trust store, which a TLS test trusts
  libgtest-dev                       # unit and end-to-end tests
  nghttp2-server                     # nghttpd, the HTTP/2 peer in the tests
  scdoc                              # builds the manual page
  man-db groff-base                  # man --warnings and lexgrog check the page
  bash-completion zsh fish           # each completion is tried in its shell
  debhelper dpkg-dev lintian         # make deb, make check-deb
  autoconf automake libtool          # make static: libcurl built from Debian's source
  libnghttp2-dev                     # make static: HTTP/2, the static archive included
  libc-ares-dev                      # make static: the resolver, instead of the C library's name service
  hyperfine nginx libnginx-mod-http-echo curl time  # make bench
  clang-format-14 clang-tidy-14 shellcheck          # make lint
)

# libcurl 8.14 or newer: older ones throw away an HTTP/2 answer that the
# server sends before it has read the body. Debian 13 has it; Debian 12 gets
# it from bookworm-backports.
minimum_curl=8.14
backports_list=/etc/apt/sources.list.d/grouppost-bookworm-backports.sources

# Another architecture's build of a package may be installed beside the
# machine's own (multiarch): one installed instance is enough, and the
# version that counts is the machine's own.
arch=$(dpkg --print-architecture)
installed() {
  dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -qx 'install ok installed'
}

curl_is_recent() {
  installed "libcurl4-openssl-dev:$arch" &&
    dpkg --compare-versions "$(dpkg-query -W -f='${Version}' "libcurl4-openssl-dev:$arch")" ge "$minimum_curl"
}

# The mirror this machine already uses for Debian's own suite.
debian_mirror() {
  local sources=/etc/apt/sources.list.d/debian.sources
  if [[ -r "$sources" ]]; then
    awk '/^URIs:/ {print $2; exit}' "$sources"
  else
    awk '$1 == "deb" && $3 ~ /^bookworm$/ {print ($2 ~ /^\[/ ? $3 : $2); exit}' /etc/apt/sources.list 2>/dev/null
  fi
}

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done

# shellcheck source=/dev/null # the machine's own file, not part of the tree
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
need_backports=''
if ! curl_is_recent && [[ "$codename" == bookworm ]]; then
  need_backports=1
  missing=("${missing[@]/libcurl4-openssl-dev/}")
  read -ra missing <<<"${missing[*]}"
fi

if [[ ${#missing[@]} -eq 0 && -z "$need_backports" ]]; then
  exit 0
fi

mirror=''
if [[ -n "$need_backports" ]]; then
  mirror=$(debian_mirror)
  [[ -n "$mirror" ]] || { echo "no Debian mirror found in apt's sources to add bookworm-backports from" >&2; exit 1; }
fi
backports_stanza="Types: deb
URIs: $mirror
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"

if [[ $(id -u) -ne 0 ]]; then
  echo "grouppost needs these Debian packages; as root, run:" >&2
  if [[ -n "$need_backports" ]]; then
    mapfile -t stanza_lines <<<"$backports_stanza"
    # shellcheck disable=SC2028 # the \n is for the printf the user runs
    echo "  printf '%s\\n'$(printf " '%s'" "${stanza_lines[@]}") > $backports_list" >&2
  fi
  echo "  apt-get update" >&2
  if [[ ${#missing[@]} -gt 0 ]]; then
    echo "  apt-get install -y --no-install-recommends ${missing[*]}" >&2
  fi
  if [[ -n "$need_backports" ]]; then
    echo "  apt-get install -y --no-install-recommends -t bookworm-backports libcurl4-openssl-dev" >&2
  fi
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if [[ -n "$need_backports" && ! -f "$backports_list" ]]; then
  echo "Adding bookworm-backports for libcurl $minimum_curl: $backports_list"
  printf '%s\n' "$backports_stanza" >"$backports_list"
fi
apt-get update -q
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi
if [[ -n "$need_backports" ]]; then
  echo "Installing libcurl4-openssl-dev from bookworm-backports"
  apt-get install -y -q --no-install-recommends -t bookworm-backports libcurl4-openssl-dev </dev/null
fi
