#!/usr/bin/env bash
# Installs the Debian packages that building and testing grouppost need.
# As root it runs apt-get; otherwise it prints the exact line to run.
set -euo pipefail

packages=(
  make cmake ninja-build g++ clang   # both compilers: the build must pass with each
  libclang-rt-14-dev                 # libFuzzer and the sanitizer runtimes
  valgrind                           # make valgrind
  util-linux                         # setpriv: a test runs grouppost as an unprivileged user
  pkg-config
  libcurl4-openssl-dev               # the HTTP client (OpenSSL, HTTP/2)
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
  hyperfine nginx libnginx-mod-http-echo curl time  # make bench
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

line="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
if [[ $(id -u) -ne 0 ]]; then
  echo "grouppost needs these Debian packages; as root, run:" >&2
  echo "  $line" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
