#!/usr/bin/env bash
# Writes the SBOM of a release, an SPDX 2.3 JSON document, from its build
# record (scripts/make-buildinfo.sh): one package for each static binary
# (grouppost for x86_64 and for aarch64), and one for each library linked
# into it, which the binary CONTAINS.
# Usage: scripts/make-sbom.sh [--root DIR] BUILDINFO OUTPUT [TARBALL...]
#   DIR is the build root the record was made from (default: /): the
#   licences come from its Debian copyright files, the home pages from its
#   dpkg database. Each TARBALL (grouppost-VERSION-ARCH-linux.tar.gz) gives
#   its binary's package a file name and a SHA-256.
#
# A library from a Debian package is named by that package (libssl-dev):
# the version is Debian's, the source package and its upstream version are
# in sourceInfo, the PURL (pkg:deb/debian/NAME@VERSION?arch=..&upstream=..)
# and the CPE (with the upstream version) are what scanners match. Download
# locations are NOASSERTION: each library is Debian's binary package. The
# same record
# gives the same bytes: dates come from it, keys are in a fixed order.
# shellcheck disable=SC2016 # dpkg-query's ${Field} formats, not the shell's
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

take_root_option 2 "[--root DIR] BUILDINFO OUTPUT [TARBALL...]" "$@"
set -- "${ARGS[@]}"
root=$ROOT
record=$(realpath -e -- "$1") || fail "no build record $1"
output=$(realpath -m -- "$2")
shift 2
tarballs=("$@")
command -v jq >/dev/null || fail "jq is missing"
export LC_ALL=C

# The value of one-line field $1 of the record.
record_value() {
  sed -n "s/^$1: //p" "$record"
}

version=$(record_value Version)
commit=$(record_value Commit)
epoch=$(record_value Source-Date-Epoch)
[[ -n "$version" && -n "$commit" && -n "$epoch" ]] || fail "$record is no build record"
created=$(date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%SZ)
# shellcheck source=/dev/null # the build root's own file
distro=$(. "$root/etc/os-release" && echo "${ID:-}-${VERSION_ID:-}")
source_url=$(project_source_url)

# An SPDX identifier from free text: letters, digits, "." and "-" only.
spdx_id() {
  echo "SPDXRef-$(echo "$*" | tr -c 'A-Za-z0-9.\n-' '-')"
}

# The SPDX expression for the licence of Debian source package $1, from the
# copyright file of its binary package $2: the licence of "Files: *" in a
# machine-readable file; for the few that are not, what the file states,
# checked to be still there; NOASSERTION otherwise.
licence_of() {
  local file=$root/usr/share/doc/$2/copyright short
  [[ -f "$file" ]] || { echo NOASSERTION; return; }
  if head -n 1 "$file" | grep -q '^Format: .*copyright-format'; then
    short=$(awk '/^Files: \*[[:space:]]*$/ {f = 1; next}
      f && /^License:/ {sub(/^License: */, ""); print; exit}
      /^$/ {f = 0}' "$file")
    case "$short" in
      Expat) echo MIT ;;
      BSD-2-clause) echo BSD-2-Clause ;;
      BSD-3-clause) echo BSD-3-Clause ;;
      GPL-2+) echo GPL-2.0-or-later ;;
      GPL-3+) echo GPL-3.0-or-later ;;
      LGPL-2.1+) echo LGPL-2.1-or-later ;;
      Apache-2.0 | MIT | ISC | curl | MPL-2.0 | Zlib) echo "$short" ;;
      *) echo NOASSERTION ;;
    esac
    return
  fi
  case "$1" in
    glibc) grep -q 'GNU Lesser General Public' "$file" && echo LGPL-2.1-or-later && return ;;
    gcc-[0-9]* | gcc-[0-9]*-cross)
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
    glibc) product=gnu:glibc ;;
    gcc-[0-9]* | gcc-[0-9]*-cross) product=gnu:gcc ;;
    openssl) product=openssl:openssl ;;
    nghttp2) product=nghttp2:nghttp2 ;;
    c-ares) product=c-ares:c-ares ;;
    curl) product=haxx:curl ;;
    libssh2) product=libssh2:libssh2 ;;
    zlib) product=zlib:zlib ;;
    libzstd) product=facebook:zstandard ;;
    brotli) product=google:brotli ;;
    libidn2) product=gnu:libidn2 ;;
    libpsl) product=rockdaboot:libpsl ;;
    *) return 0 ;;
  esac
  echo "cpe:2.3:a:$product:$2:*:*:*:*:*:*:*"
}

# The fields packageFileName and checksums of a package whose file is $1,
# of SHA-256 $2, as a JSON object; an empty one when $2 is empty.
file_fields() {
  jq -cn --arg name "$1" --arg sum "$2" 'if $sum == "" then {} else {packageFileName: $name,
    checksums: [{algorithm: "SHA256", checksumValue: $sum}]} end'
}

packages=() relationships=()
relate() {
  relationships+=("$(jq -cn --arg a "$1" --arg type "$2" --arg b "$3" \
    '{spdxElementId: $a, relationshipType: $type, relatedSpdxElement: $b}')")
}

mapfile -t arches < <(record_lines "$record" Linked | cut -d' ' -f1 | sort -u)
[[ ${#arches[@]} -gt 0 ]] || fail "$record links nothing"
for arch in "${arches[@]}"; do
  program_id=$(spdx_id "grouppost-$arch")
  file_name='' file_sum=''
  for tarball in "${tarballs[@]}"; do
    if [[ "$(basename -- "$tarball")" == "grouppost-$version-$arch-linux.tar.gz" ]]; then
      file_name=$(basename -- "$tarball")
      file_sum=$(sha256sum -- "$tarball" | cut -d' ' -f1)
    fi
  done
  packages+=("$(jq -cn --arg id "$program_id" --arg version "$version" \
    --arg location "git+$source_url@$commit" --arg arch "$(debian_arch "$arch")" \
    --argjson file "$(file_fields "$file_name" "$file_sum")" '{
    SPDXID: $id, name: "grouppost", versionInfo: $version,
    supplier: "Organization: grouppost developers",
    downloadLocation: $location, filesAnalyzed: false,
    licenseConcluded: "MIT", licenseDeclared: "MIT",
    copyrightText: "Copyright (c) 2026 grouppost developers",
    summary: "Posts one text message to a group through an HTTP API (static binary)",
    primaryPackagePurpose: "APPLICATION",
    externalRefs: [{referenceCategory: "PACKAGE-MANAGER", referenceType: "purl",
      referenceLocator: ("pkg:generic/grouppost@" + $version + "?arch=" + $arch)}]
  } + $file')")
  relate SPDXRef-DOCUMENT DESCRIBES "$program_id"

  while read -r _ source source_version package package_arch package_version; do
    # A cross compiler's libraries come from a source of its own numbering
    # (gcc-12-cross 15): the upstream version is the binary package's.
    upstream=$(upstream_version "$package_version")
    cpe=$(cpe_of "$source" "$upstream")
    id=$(spdx_id "deb-$package-$package_arch")
    name=$package
    library_version=$package_version
    licence=$(licence_of "$source" "$package")
    location=NOASSERTION
    source_info="built from the Debian source package $source $source_version (upstream $upstream)"
    purl="pkg:deb/debian/$package@$(jq -rn --arg v "$package_version" '$v | @uri')"
    purl+="?arch=$package_arch&upstream=$source&distro=$distro"
    homepage=$(root_dpkg_query -W -f='${Homepage}' -- "$package:$package_arch")
    last=$(jq -cn --arg homepage "$homepage" 'if $homepage == "" then {} else {homepage: $homepage} end')
    packages+=("$(jq -cn --arg id "$id" --arg name "$name" --arg version "$library_version" \
      --arg location "$location" --arg licence "$licence" --arg source_info "$source_info" \
      --arg purl "$purl" --arg cpe "$cpe" --argjson last "$last" '{
      SPDXID: $id, name: $name, versionInfo: $version,
      supplier: "Organization: Debian",
      downloadLocation: $location, filesAnalyzed: false,
      licenseConcluded: "NOASSERTION", licenseDeclared: $licence,
      copyrightText: "NOASSERTION",
      sourceInfo: $source_info,
      primaryPackagePurpose: "LIBRARY",
      externalRefs: ([
        {referenceCategory: "PACKAGE-MANAGER", referenceType: "purl", referenceLocator: $purl}]
        + (if $cpe == "" then [] else [{referenceCategory: "SECURITY",
           referenceType: "cpe23Type", referenceLocator: $cpe}] end))
    } + $last')")
    relate "$program_id" CONTAINS "$id"
  done < <(record_lines "$record" Linked | awk -v a="$arch" '$1 == a' | sort -u)
done

printf '%s\n' "${packages[@]}" | jq -s --arg version "$version" --arg commit "$commit" \
  --arg created "$created" --arg namespace "${source_url%.git}/spdx/grouppost-$version-$commit" \
  --argjson relationships "$(printf '%s\n' "${relationships[@]}" | jq -s .)" '{
  spdxVersion: "SPDX-2.3",
  dataLicense: "CC0-1.0",
  SPDXID: "SPDXRef-DOCUMENT",
  name: ("grouppost-" + $version),
  documentNamespace: $namespace,
  creationInfo: {
    created: $created,
    creators: ["Organization: grouppost developers", "Tool: scripts/make-sbom.sh"],
    comment: ("From the build record of commit " + $commit)
  },
  documentDescribes: [$relationships[] | select(.relationshipType == "DESCRIBES") | .relatedSpdxElement],
  packages: (. | unique_by(.SPDXID)),
  relationships: $relationships
}' >"$output.part"
mv -- "$output.part" "$output"
echo "make-sbom: $output"
