#!/usr/bin/env bash
# What the build root and the fresh roots read of apt's sources: the mirror
# and the security mirror that apt_mirror (scripts/lib.sh) finds for a suite,
# from a classic sources.list and from deb822 .sources files, each in an apt
# configuration of its own that names no other source.
# Usage: tests/scripts/apt_mirror_test.sh
set -euo pipefail
SCRIPT_NAME=apt_mirror_test
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

make_temp_dir
failures=0

# sources LAYOUT TEXT: an apt configuration in a folder of its own whose only
# sources are TEXT, as sources.list (classic) or a .sources file (deb822);
# sets APT_CONFIG to it.
sources() {
  local dir
  dir=$(mktemp -d "$TEMP_DIR/apt.XXXXXX")
  mkdir -p "$dir/parts" "$dir/lists/partial"
  : >"$dir/sources.list"
  if [[ "$1" == classic ]]; then
    printf '%s\n' "$2" >"$dir/sources.list"
  else
    printf '%s\n' "$2" >"$dir/parts/debian.sources"
  fi
  cat >"$dir/apt.conf" <<CONF
Dir::Etc::SourceList "$dir/sources.list";
Dir::Etc::SourceParts "$dir/parts";
Dir::State::Lists "$dir/lists";
CONF
  export APT_CONFIG=$dir/apt.conf
}

sources classic 'deb http://mirror.test/debian bookworm main
deb http://mirror.test/debian bookworm-updates main
deb http://security.test/debian-security bookworm-security main'
check "classic: the suite's mirror" "$(apt_mirror bookworm)" http://mirror.test/debian/
check "classic: the security mirror" "$(apt_mirror bookworm-security)" \
  http://security.test/debian-security/
check "classic: no such suite" "$(apt_mirror trixie)" ""

sources deb822 'Types: deb
URIs: http://mirror.test/debian
Suites: trixie trixie-updates
Components: main

Types: deb
URIs: http://security.test/debian-security
Suites: trixie-security
Components: main'
check "deb822: the suite's mirror" "$(apt_mirror trixie)" http://mirror.test/debian/
check "deb822: the updates suite's mirror" "$(apt_mirror trixie-updates)" http://mirror.test/debian/
check "deb822: the security mirror" "$(apt_mirror trixie-security)" \
  http://security.test/debian-security/

# Source packages only: nothing to build a root from.
sources classic 'deb-src http://mirror.test/debian bookworm main'
check "classic, deb-src only: no mirror" "$(apt_mirror bookworm)" ""

[[ $failures -eq 0 ]] || fail "$failures failed"
echo "apt_mirror_test: passed"
