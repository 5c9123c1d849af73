#!/usr/bin/env bash
# Writes the build record and the SBOM of the static binaries, from their
# link maps' results and this machine's dpkg database: the build root's,
# where they were linked and the tarballs and the image made (the package
# has dpkg's own .buildinfo).
# Usage: scripts/make-record.sh RECORD SBOM TARBALL_DIR STATIC_BUILD_DIR...
#   Each STATIC_BUILD_DIR is one binary's CMake build folder: its cache
#   names the compiler and the linker, its grouppost.linked
#   (cmake/linked_packages.cmake) each file linked in, with the package and
#   version that installed it then. The SBOM gives each binary the name and
#   SHA-256 of TARBALL_DIR/grouppost-VERSION-ARCH-linux.tar.gz, if there.
#
# RECORD (grouppost-VERSION.build-record: dpkg's .buildinfo is the
# package's) is one deb822 paragraph, the same bytes for the same inputs:
#   Commit, Source-Date-Epoch   the tree and its dates
#   Build-Root                  os-release's PRETTY_NAME
#   Build-Root-Frozen           yes when the root took no update for the
#                               build (GROUPPOST_FROZEN_ROOT=1), else no
#   Archive-State               ORIGIN CODENAME DATE of each Release file of
#                               apt's lists: the archive's state
#   Compilers                   ARCH PACKAGE ARCHITECTURE VERSION of the C++
#                               compiler and of the linker
#   Compiler-Comments           what the compilers wrote into the binary
#   Linked                      ARCH SOURCE SOURCE_VERSION PACKAGE ARCHITECTURE
#                               VERSION of each package linked from
#   Linked-Files                ARCH FILE PACKAGE ARCHITECTURE VERSION MD5 of
#                               each file linked ("-": no package's)
#   CA-Bundle-Sha256            the bundle the image holds
#   Installed-Packages          NAME ARCHITECTURE VERSION of every package
# SBOM is SPDX 2.3: a package for each binary, which CONTAINS one for each
# library of Linked: its Debian package, with the source and upstream
# version (sourceInfo), the licence (Debian's copyright file), a PURL and
# a CPE; the download location NOASSERTION, as Debian built it.
# shellcheck disable=SC2016 # dpkg-query's ${Field} formats, not the shell's
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[[ $# -ge 4 ]] || usage "RECORD SBOM TARBALL_DIR STATIC_BUILD_DIR..."
record=$(realpath -m -- "$1")
sbom=$(realpath -m -- "$2")
tarballs=$(realpath -m -- "$3")
shift 3
command -v jq >/dev/null || fail "jq is missing"
cd "$GROUPPOST_TREE"
export LC_ALL=C
version=$(project_version "$GROUPPOST_TREE")
commit=$(git rev-parse HEAD)
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct HEAD)}

# The package database, read once: "VERSION HOMEPAGE" by NAME:ARCHITECTURE.
declare -A installed
while IFS=$'\t' read -r status name arch package_version homepage; do
  if [[ "$status" == ii* ]]; then installed[$name:$arch]="$package_version $homepage"; fi
done < <(dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Architecture}\t${Version}\t${Homepage}\n')

# "PACKAGE ARCHITECTURE VERSION" of the package that installed $1, empty
# when none did: the file a link leads to first (/usr/bin/g++ is g++'s, the
# compiler it names g++-14's). Of several packages that share or divert a
# path, the first is the one whose file it is.
describe() {
  local candidate found
  for candidate in "$(realpath -m -- "$1")" "$1"; do
    found=$(dpkg-query -S -- "$candidate" 2>/dev/null | sed -n '1s/: .*//p') || true
    found=${found%%,*}
    if [[ -n "$found" ]]; then
      dpkg-query -W -f='${Package} ${Architecture} ${Version}\n' -- "$found" | sed -n 1p
      return
    fi
  done
}

compilers=() comments=() linked=() linked_files=()
for build in "$@"; do
  build=$(realpath -e -- "$build") || fail "no build folder $build"
  [[ -f "$build/CMakeCache.txt" ]] || fail "$build has no CMakeCache.txt"
  from=$build/grouppost.linked
  binary=$build/grouppost
  [[ -f "$from" && -f "$binary" ]] ||
    fail "$build holds no static grouppost (and grouppost.linked, written when it is linked)"
  [[ ! "$binary" -nt "$from" ]] || fail "$from is older than $binary: link it again"
  case "$(elf_machine "$binary")" in
    "Advanced Micro Devices X86-64") arch=x86_64 ;;
    AArch64) arch=aarch64 ;;
    *) fail "$binary is for no machine this record knows" ;;
  esac

  # What CMake found, given in the cache or by a toolchain file.
  cxx=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake | sed -n 1p)
  linker=$(sed -nE 's/^CMAKE_LINKER:[A-Z]+=(.*)$/\1/p' "$build/CMakeCache.txt" | sed -n 1p)
  for tool in "$cxx" "$linker"; do
    line=$(describe "$tool")
    [[ -n "$line" ]] || fail "no package installed $tool"
    compilers+=("$arch $line")
  done
  while IFS= read -r comment; do
    comments+=("$arch $comment")
  done < <(readelf -p .comment -- "$binary" | sed -nE 's/^ *\[ *[0-9a-f]+\] +//p' | sort -u)

  while read -r file md5 package package_arch package_version source source_version; do
    [[ -n "$source_version" ]] || fail "$from has a line of too few fields: $file"
    linked_files+=("$arch $file $package $package_arch $package_version $md5")
    [[ "$package" == - ]] || linked+=("$arch $source $source_version $package $package_arch $package_version")
  done <"$from"
done

# The Date of each Release file apt read, by its Origin and Codename (the
# file names hold the mirror's), as UTC.
archive_state=()
for release in /var/lib/apt/lists/*Release; do
  [[ -f "$release" ]] || continue
  origin=$(sed -n 's/^Origin: //p' "$release" | sed -n 1p)
  suite=$(sed -n 's/^Codename: //p' "$release" | sed -n 1p)
  date=$(sed -n 's/^Date: //p' "$release" | sed -n 1p)
  [[ -n "$date" ]] || fail "$release has no Date"
  archive_state+=("${origin:-unknown} ${suite:-unknown} $(date -u -d "$date" +%Y-%m-%dT%H:%M:%SZ)")
done
[[ ${#archive_state[@]} -gt 0 ]] || fail "no Release file in /var/lib/apt/lists: apt has no lists"
ca_bundle=/etc/ssl/certs/ca-certificates.crt
[[ -f "$ca_bundle" ]] || fail "no CA bundle $ca_bundle (package ca-certificates)"
# shellcheck source=/dev/null # the machine's own file
. /etc/os-release

# field NAME LINE...: a field of one line per argument, sorted, no repeats.
field() {
  echo "$1:"
  shift
  printf '%s\n' "$@" | sort -u | sed 's/^/ /'
}

{
  echo "Format: grouppost-build-record 1"
  echo "Source: grouppost"
  echo "Version: $version"
  echo "Commit: $commit"
  echo "Source-Date-Epoch: $SOURCE_DATE_EPOCH"
  echo "Build-Root: ${PRETTY_NAME:-unknown}"
  echo "Build-Root-Frozen: $([[ "${GROUPPOST_FROZEN_ROOT:-}" == 1 ]] && echo yes || echo no)"
  echo "Build-Architecture: $(native_arch)"
  field Archive-State "${archive_state[@]}"
  field Compilers "${compilers[@]}"
  field Compiler-Comments "${comments[@]}"
  field Linked "${linked[@]}"
  field Linked-Files "${linked_files[@]}"
  echo "CA-Bundle-Sha256: $(sha256sum <"$ca_bundle" | cut -d' ' -f1)"
  echo "Installed-Packages:"
  for package in "${!installed[@]}"; do
    echo " ${package%:*} ${package##*:} ${installed[$package]%% *}"
  done | sort -u
} >"$record.part"

# The SPDX expression for the licence of Debian source package $1, from the
# copyright file of its binary package $2: that of "Files: *" in a
# machine-readable file; for the few that are not, what the file states,
# checked to be still there; NOASSERTION otherwise.
licence_of() {
  local file=/usr/share/doc/$2/copyright short
  [[ -f "$file" ]] || { echo NOASSERTION; return; }
  if head -n 1 "$file" | grep -q '^Format: .*copyright-format'; then
    short=$(awk '/^Files: \*[[:space:]]*$/ {f = 1; next}
      f && /^License:/ {sub(/^License: */, ""); print; exit}
      /^$/ {f = 0}' "$file")
    case "$short" in
      Expat) echo MIT ;;
      BSD-[23]-clause) echo "${short%clause}Clause" ;;
      GPL-[23]+) echo "${short%+}.0-or-later" ;;
      LGPL-2.1+) echo LGPL-2.1-or-later ;;
      Apache-2.0 | MIT | ISC | curl | MPL-2.0 | Zlib) echo "$short" ;;
      *) echo NOASSERTION ;;
    esac
    return
  fi
  case "$1" in
    glibc) grep -q 'GNU Lesser General Public' "$file" && echo LGPL-2.1-or-later && return ;;
    gcc-[0-9]*) # gcc-14, and gcc-14-cross of the cross compiler
      grep -q 'GCC RUNTIME LIBRARY EXCEPTION' "$file" &&
        echo "GPL-3.0-or-later WITH GCC-exception-3.1" && return ;;
    c-ares) grep -q 'under the MIT License' "$file" && echo MIT && return ;;
  esac
  echo NOASSERTION
}

# The CPE 2.3 name of source package $1 at upstream version $2, as NVD
# names the project; empty for a project this table does not know.
cpe_of() {
  local product
  case "$1" in
    glibc | libidn2) product=gnu:$1 ;;
    gcc-[0-9]*) product=gnu:gcc ;;
    openssl | nghttp2 | c-ares | libssh2 | zlib) product=$1:$1 ;;
    curl) product=haxx:curl ;;
    libzstd) product=facebook:zstandard ;;
    brotli) product=google:brotli ;;
    libpsl) product=rockdaboot:libpsl ;;
    *) return 0 ;;
  esac
  echo "cpe:2.3:a:$product:$2:*:*:*:*:*:*:*"
}

# One tab-separated line for each binary, then one for each of its
# libraries, which jq turns into the document.
mapfile -t arches < <(printf '%s\n' "${linked[@]}" | cut -d' ' -f1 | sort -u)
[[ -n "${arches[*]}" ]] || fail "the binaries link no package"
for arch in "${arches[@]}"; do
  tarball=grouppost-$version-$arch-linux.tar.gz sum=''
  if [[ -f "$tarballs/$tarball" ]]; then
    sum=$(sha256sum <"$tarballs/$tarball" | cut -d' ' -f1)
  else
    tarball=''
  fi
  printf 'program\t%s\t%s\t%s\t%s\n' "$arch" "$(debian_arch "$arch")" "$tarball" "$sum"
  printf '%s\n' "${linked[@]}" | awk -v a="$arch" '$1 == a' | sort -u |
    while read -r _ source source_version package package_arch package_version; do
      # A cross compiler's libraries come from a source of its own numbering
      # (gcc-14-cross 9): the upstream version is the binary package's.
      upstream=$(upstream_version "$package_version")
      homepage=${installed[$package:$package_arch]:-}
      homepage=${homepage#* }
      printf 'library\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$source" "$source_version" \
        "$package" "$package_arch" "$package_version" "$upstream" \
        "$(licence_of "$source" "$package")" "$(cpe_of "$source" "$upstream")" "$homepage"
    done
done | jq -nR --arg version "$version" --arg commit "$commit" --arg source "$(project_source_url)" \
  --arg created "$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ)" \
  --arg distro "$ID-$VERSION_ID" '
  def id: "SPDXRef-" + gsub("[^A-Za-z0-9.-]"; "-");
  def ref($category; $type; $locator):
    {referenceCategory: $category, referenceType: $type, referenceLocator: $locator};
  reduce (inputs | split("\t")) as $row ({packages: [], relationships: []};
    if $row[0] == "program" then
      $row as [$_, $arch, $deb_arch, $file, $sum] | .program = ("grouppost-" + $arch | id)
      | .packages += [{SPDXID: .program, name: "grouppost", versionInfo: $version,
          supplier: "Organization: grouppost developers",
          downloadLocation: ("git+" + $source + "@" + $commit), filesAnalyzed: false,
          licenseConcluded: "MIT", licenseDeclared: "MIT",
          copyrightText: "Copyright (c) 2026 grouppost developers",
          summary: "Posts one text message to a group through an HTTP API (static binary)",
          primaryPackagePurpose: "APPLICATION",
          externalRefs: [ref("PACKAGE-MANAGER"; "purl";
            "pkg:generic/grouppost@" + $version + "?arch=" + $deb_arch)]}
        + (if $sum == "" then {} else {packageFileName: $file,
            checksums: [{algorithm: "SHA256", checksumValue: $sum}]} end)]
      | .relationships += [{spdxElementId: "SPDXRef-DOCUMENT", relationshipType: "DESCRIBES",
          relatedSpdxElement: .program}]
    else
      $row as [$_, $src, $src_version, $name, $arch, $v, $upstream, $licence, $cpe, $homepage]
      | ("deb-" + $name + "-" + $arch | id) as $id
      | .packages += [{SPDXID: $id, name: $name, versionInfo: $v,
          supplier: "Organization: Debian", downloadLocation: "NOASSERTION",
          filesAnalyzed: false, licenseConcluded: "NOASSERTION", licenseDeclared: $licence,
          copyrightText: "NOASSERTION",
          sourceInfo: "built from the Debian source package \($src) \($src_version) (upstream \($upstream))",
          primaryPackagePurpose: "LIBRARY",
          externalRefs: ([ref("PACKAGE-MANAGER"; "purl"; "pkg:deb/debian/\($name)@\($v | @uri)"
              + "?arch=\($arch)&upstream=\($src)&distro=\($distro)")]
            + (if $cpe == "" then [] else [ref("SECURITY"; "cpe23Type"; $cpe)] end))}
        + (if $homepage == "" then {} else {homepage: $homepage} end)]
      | .relationships += [{spdxElementId: .program, relationshipType: "CONTAINS",
          relatedSpdxElement: $id}]
    end)
  | {spdxVersion: "SPDX-2.3", dataLicense: "CC0-1.0", SPDXID: "SPDXRef-DOCUMENT",
    name: ("grouppost-" + $version),
    documentNamespace: "\($source | sub("\\.git$"; ""))/spdx/grouppost-\($version)-\($commit)",
    creationInfo: {created: $created,
      creators: ["Organization: grouppost developers", "Tool: scripts/make-record.sh"],
      comment: ("From the build record of commit " + $commit)},
    documentDescribes: [.relationships[] | select(.relationshipType == "DESCRIBES")
      | .relatedSpdxElement],
    packages: (.packages | unique_by(.SPDXID)), relationships}' >"$sbom.part"
mv -- "$record.part" "$record"
mv -- "$sbom.part" "$sbom"
echo "make-record: $record, $sbom"
