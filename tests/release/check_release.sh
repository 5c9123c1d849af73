#!/usr/bin/env bash
# Checks a release folder as make release writes it, against the build root
# whose packages built it:
#   - SHA256SUMS names every other file of the folder, and each sum holds;
#   - each static binary (from its tarball) carries its package note: JSON
#     naming grouppost, this version and its architecture;
#   - the build record names the libc, OpenSSL and libcurl that were linked:
#     the link map shows the build root's libc.a, libssl.a and libcrypto.a,
#     each as its package installed it (the dpkg database's MD5 sum), and the
#     record gives that package's version; the OpenSSL version in the binary
#     is the record's upstream one; the libcurl linked was built from the
#     source the record names, whose upstream version is the build root's
#     libcurl4-openssl-dev's;
#   - the SBOM is SPDX 2.3 with every field it requires, licences that are
#     SPDX identifiers, and one package CONTAINed by its binary for each
#     library of the record, at the record's version.
# Usage: tests/release/check_release.sh DIST_DIR X86_64_BUILD_DIR AARCH64_BUILD_DIR [BUILD_ROOT]
#   the build folders of the two static binaries, and the root whose
#   packages built them (default /).
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

[[ $# -ge 3 && $# -le 4 ]] || usage "DIST_DIR X86_64_BUILD_DIR AARCH64_BUILD_DIR [BUILD_ROOT]"
dist=$(existing_path "$1")
declare -A build_dirs
build_dirs[x86_64]=$(existing_path "$2")
build_dirs[aarch64]=$(existing_path "$3")
root=$(build_root_prefix "${4:-/}")
admindir=$root/var/lib/dpkg
version=$(project_version "$GROUPPOST_TREE")
record=$dist/grouppost-$version.buildinfo
sbom=$dist/grouppost-$version.spdx.json
licence_ids=/usr/share/nodejs/spdx-license-ids/index.json
exception_ids=/usr/share/nodejs/spdx-exceptions/index.json
for file in "$record" "$sbom" "$dist/SHA256SUMS" "$licence_ids" "$exception_ids"; do
  [[ -f "$file" ]] || fail "no $file"
done
export LC_ALL=C
make_temp_dir

failures=0  # counted by check (lib.sh)

# The sums: every file, and nothing else.
check "files SHA256SUMS names" "$(awk '{print $2}' "$dist/SHA256SUMS" | tr '\n' ' ')" \
  "$(cd "$dist" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%P\n' | sort | tr '\n' ' ')"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || check "sha256sum -c SHA256SUMS" failed passed

# db_version PACKAGE:ARCH: the build root's installed version.
db_version() {
  dpkg-query --admindir="$admindir" -W -f='${Version}' -- "$1" 2>/dev/null || true
}

native=$(dpkg-query --admindir="$admindir" -W -f='${Architecture}' dpkg)
check "record's commit" "$(sed -n 's/^Commit: //p' "$record" | grep -cE '^[0-9a-f]{40}$')" 1
for arch in x86_64 aarch64; do
  deb_arch=$(debian_arch "$arch")
  tar -xzf "$dist/grouppost-$version-$arch-linux.tar.gz" -C "$TEMP_DIR" \
    "grouppost-$version/grouppost"
  binary=$TEMP_DIR/$arch-grouppost
  mv -- "$TEMP_DIR/grouppost-$version/grouppost" "$binary"

  note=$(readelf -n -- "$binary" | sed -n 's/^ *Packaging Metadata: //p')
  check "$arch package note" "$(jq -c '[.type, .name, .version, .architecture]' <<<"$note" 2>&1)" \
    "[\"generic\",\"grouppost\",\"$version\",\"$deb_arch\"]"
  check "$arch package note's OS CPE" "$(jq -r '.osCpe // ""' <<<"$note" | grep -c '^cpe:/o:')" 1

  # record_version SOURCE PACKAGE: the version the record gives the linked
  # package PACKAGE:DEB_ARCH of source SOURCE ("-": the one built here).
  record_version() {
    record_lines "$record" Linked | awk -v a="$arch" -v s="$1" -v p="$2" -v d="$deb_arch" \
      '($1 == a && $2 == s && $4 == p && ($5 == d || p == "-")) && !seen++ {print (p == "-" ? $3 : $6)}'
  }
  map=${build_dirs[$arch]}/grouppost.map
  [[ -f "$map" ]] || fail "no link map $map"
  linked=$(sed -nE 's/^(\/[^ ()]+\.a)\(.*$/\1/p' "$map" | sort -u | xargs -r realpath -m --)
  # linked_as_installed PACKAGE ARCHIVE: whether the map shows ARCHIVE of
  # the build root linked, with the bytes PACKAGE:DEB_ARCH installed there.
  linked_as_installed() {
    local path=/usr/lib/$arch-linux-gnu/$2 sums=$admindir/info/$1:$deb_arch.md5sums
    grep -qxF -- "$path" <<<"$linked" || return 1
    [[ -f "$sums" ]] || sums=$admindir/info/$1.md5sums
    [[ "$(md5sum <"$root$path" | cut -d' ' -f1)" == "$(awk -v f="${path#/}" '$2 == f {print $1}' "$sums")" ]]
  }
  for pair in glibc:libc6-dev:libc.a openssl:libssl-dev:libssl.a openssl:libssl-dev:libcrypto.a; do
    IFS=: read -r source package archive <<<"$pair"
    linked_as_installed "$package" "$archive" ||
      check "$arch: $archive linked as $package:$deb_arch installed it" no yes
    check "$arch $source in the record and the database" "$(record_version "$source" "$package")" \
      "$(db_version "$package:$deb_arch")"
  done
  openssl=$(record_version openssl libssl-dev)
  check "$arch OpenSSL in the record and the binary" "$(upstream_version "$openssl")" \
    "$(strings -n 8 -- "$binary" | sed -nE 's/^OpenSSL ([0-9][0-9.]*[a-z]?) .*/\1/p' | sed -n 1p)"

  curl_prefix=$(sed -n 's/^GROUPPOST_STATIC_CURL_DIR:[A-Z]*=//p' "${build_dirs[$arch]}/CMakeCache.txt")
  grep -qxF -- "$curl_prefix/lib/libcurl.a" <<<"$linked" ||
    check "$arch: the libcurl of $curl_prefix linked" no yes
  curl=$(record_version curl -)
  check "$arch libcurl source in the record and the build" "$curl" "$(cat "$root$curl_prefix/SOURCE_VERSION")"
  check "$arch libcurl version of the headers and the record" \
    "$(sed -nE 's/^#define LIBCURL_VERSION "([^"]+)".*/\1/p' "$root$curl_prefix/include/curl/curlver.h")" \
    "$(upstream_version "$curl")"
  # The headers' package has one name on Debian 12 and 13 (the library's is
  # libcurl4t64 on 13).
  check "$arch libcurl source and the database's libcurl" "$(upstream_version "$curl")" \
    "$(upstream_version "$(db_version "libcurl4-openssl-dev:$native")")"
  check "$arch libcurl source's .dsc in the record" \
    "$(record_lines "$record" Built-Sources-Sha256 | grep -c " curl_$curl.dsc$")" 1
done

# The SBOM: SPDX 2.3's required fields, then agreement with the record.
check "SBOM document" "$(jq -c '[.spdxVersion, .dataLicense, .SPDXID,
  (.name | length > 0), (.documentNamespace | test("^[a-z]+://")),
  (.creationInfo.created | test("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$")),
  (.creationInfo.creators | length > 0 and all(test("^(Person|Organization|Tool): .")))]' "$sbom")" \
  '["SPDX-2.3","CC0-1.0","SPDXRef-DOCUMENT",true,true,true,true]'
check "SBOM packages without a required field" "$(jq -r '.packages[] |
  select((.name // "") == "" or ((.SPDXID // "") | test("^SPDXRef-[A-Za-z0-9.-]+$") | not)
    or (.downloadLocation // "") == "" or .filesAnalyzed != false
    or (.versionInfo // "") == "" or ([.externalRefs[]? | select(.referenceType == "purl")] | length) != 1)
  | .SPDXID // .name' "$sbom")" ""
check "SBOM identifiers that repeat" "$(jq -r '[.packages[].SPDXID] | group_by(.) | map(select(length > 1)[0]) | .[]' "$sbom")" ""
check "SBOM relationships to no element" "$(jq -r '[.packages[].SPDXID, "SPDXRef-DOCUMENT"] as $ids |
  .relationships[] | select((.spdxElementId as $a | $ids | index($a) | not) or
    (.relatedSpdxElement as $b | $ids | index($b) | not)) | .spdxElementId' "$sbom")" ""
# Each word of a licence expression is an SPDX licence or exception, or an
# operator.
check "SBOM licences that are no SPDX identifier" "$(jq -r --slurpfile ids "$licence_ids" \
  --slurpfile exceptions "$exception_ids" '.packages[] | .licenseDeclared, .licenseConcluded |
  gsub("[()]"; " ") | split(" ")[] | select(. != "" and . != "AND" and . != "OR" and . != "WITH"
    and . != "NOASSERTION" and . != "NONE" and (. as $w | $ids[0] + $exceptions[0] | index($w) | not))' "$sbom")" ""

while read -r arch source source_version package package_arch package_version; do
  deb_arch=$(debian_arch "$arch")
  program=$(jq -r --arg purl "pkg:generic/grouppost@$version?arch=$deb_arch" \
    '.packages[] | select(.externalRefs[0].referenceLocator == $purl) | .SPDXID' "$sbom")
  check "SBOM packages for grouppost $arch" "$(wc -w <<<"$program")" 1
  if [[ "$package" == - ]]; then
    name=$source want=$source_version
  else
    name=$package want=$package_version
  fi
  found=$(jq -r --arg p "$program" --arg name "$name" --arg arch "$package_arch" '
    [.relationships[] | select(.spdxElementId == $p and .relationshipType == "CONTAINS")
      | .relatedSpdxElement] as $contained | .packages[] |
    select(.name == $name and (.SPDXID as $id | $contained | index($id))
      and ($arch == "-" or (.externalRefs[0].referenceLocator | test("arch=" + $arch))))
    | .versionInfo' "$sbom")
  check "SBOM version of $name ($arch) that grouppost contains" "$found" "$want"
done < <(record_lines "$record" Linked)

if ((failures > 0)); then
  echo "check-release: $failures failed" >&2
  exit 1
fi
echo "check-release: $dist is as it should be"
