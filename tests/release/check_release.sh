#!/usr/bin/env bash
# Checks a release folder as make release writes it, against the build root
# whose packages built it:
#   - SHA256SUMS names every other file of the folder, and each sum holds;
#   - dpkg's .buildinfo of the package gives the package's sums and size
#     (MD5, SHA-1, SHA-256) as the folder holds it;
#   - each static binary (from its tarball) carries its package note: JSON
#     naming grouppost, this version and its architecture;
#   - the build record of the static binaries names every archive and
#     object of the link map, each with the package that installed it, and
#     no library in the binary is older than the build root's: each package
#     is installed in the root at the version the record gives, and the
#     file has the bytes it had when linked (the dpkg database's MD5 sum); a
#     file that no package installed fails. libc.a, libssl.a, libcrypto.a
#     and libcurl.a are among them, from libc6-dev, libssl-dev and
#     libcurl4-openssl-dev, and the OpenSSL and libcurl versions in the
#     binary are the record's upstream ones;
#   - the record says whether the root was frozen (GROUPPOST_FROZEN_ROOT),
#     and names the state of the archive: a Date for each Release
#     file of the root's apt lists;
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
record=$dist/grouppost-$version.build-record
sbom=$dist/grouppost-$version.spdx.json
licence_ids=/usr/share/nodejs/spdx-license-ids/index.json
exception_ids=/usr/share/nodejs/spdx-exceptions/index.json
for file in "$record" "$sbom" "$dist/SHA256SUMS" "$licence_ids" "$exception_ids"; do
  [[ -f "$file" ]] || fail "no $file"
done
export LC_ALL=C
make_temp_dir

failures=0  # counted by check (lib.sh) and refuse

# refuse WHY: one failed check that says why in a line of its own.
refuse() {
  echo "FAIL: $1" >&2
  failures=$((failures + 1))
}

# The sums: every file, and nothing else.
check "files SHA256SUMS names" "$(awk '{print $2}' "$dist/SHA256SUMS" | tr '\n' ' ')" \
  "$(cd "$dist" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%P\n' | sort | tr '\n' ' ')"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || check "sha256sum -c SHA256SUMS" failed passed

# dpkg's record of the package names it with the sums of the one released.
deb=$(find "$dist" -maxdepth 1 -name "grouppost_${version}_*.deb")
[[ -f "$deb" && -f "${deb%.deb}.buildinfo" ]] || fail "no package and .buildinfo of it in $dist"
check "dpkg's .buildinfo's source and version" \
  "$(sed -n -e 's/^Source: //p' -e 's/^Version: //p' "${deb%.deb}.buildinfo" | xargs)" "grouppost $version"
for sum in Md5:md5sum Sha1:sha1sum Sha256:sha256sum; do
  check "dpkg's .buildinfo's Checksums-${sum%:*} of the package" \
    "$(record_lines "${deb%.deb}.buildinfo" "Checksums-${sum%:*}" | awk -v f="${deb##*/}" '$3 == f {print $1, $2}')" \
    "$(${sum#*:} <"$deb" | cut -d' ' -f1) $(stat -c %s -- "$deb")"
done

# db_version PACKAGE:ARCH: the build root's installed version.
db_version() {
  dpkg-query --admindir="$admindir" -W -f='${Version}' -- "$1" 2>/dev/null || true
}

check "record's Build-Root-Frozen (GROUPPOST_FROZEN_ROOT)" "$(sed -n 's/^Build-Root-Frozen: //p' "$record")" \
  "$([[ "${GROUPPOST_FROZEN_ROOT:-}" == 1 ]] && echo yes || echo no)"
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

  # The files of the link map outside the build folder, as the record
  # names them (their real paths), and the record's lines for them.
  build_dir=${build_dirs[$arch]}
  map=$build_dir/grouppost.map
  [[ -f "$map" ]] || fail "no link map $map"
  mapped=$(sed -nE -e 's/^(\/[^ ()]+\.a)\(.*$/\1/p' -e 's/^LOAD (\/[^ ]+\.o)$/\1/p' "$map" |
    sort -u | xargs -r realpath -m -- | grep -vF -- "$build_dir/" | sort -u)
  files=$(record_lines "$record" Linked-Files | awk -v a="$arch" '$1 == a')
  check "$arch files of the link map that the record names" \
    "$(awk '{print $2}' <<<"$files" | sort -u | tr '\n' ' ')" "$(tr '\n' ' ' <<<"$mapped")"

  # Each file as its package installed it, at the version installed now.
  while read -r _ file package package_arch linked_version md5; do
    [[ -n "$file" ]] || continue
    if [[ "$package" == - ]]; then
      refuse "$arch: $file is linked into the binary, but no package of the build root installed it"
      continue
    fi
    library=$(basename -- "$file")
    installed=$(db_version "$package:$package_arch")
    if [[ -z "$installed" ]]; then
      refuse "$arch: $library was linked from $package:$package_arch $linked_version, which the build root no longer has"
    elif dpkg --compare-versions "$installed" gt "$linked_version"; then
      refuse "$arch: $library was linked from $package:$package_arch $linked_version, older than the build root's $installed: build the static binaries again (make static)"
    elif [[ "$installed" != "$linked_version" ]]; then
      refuse "$arch: $library was linked from $package:$package_arch $linked_version, but the build root has $installed"
    else
      sums=$admindir/info/$package:$package_arch.md5sums
      [[ -f "$sums" ]] || sums=$admindir/info/$package.md5sums
      [[ "$(awk -v f="${file#/}" '$2 == f {print $1}' "$sums" 2>/dev/null)" == "$md5" ]] ||
        refuse "$arch: $library is not as $package:$package_arch $installed installed it (MD5 sum)"
    fi
  done <<<"$files"

  # The libraries that matter most are among them, from their packages.
  # file_package FILE: the package the record gives the linked FILE (a
  # name in the multiarch folder).
  file_package() {
    awk -v f="/usr/lib/$arch-linux-gnu/$1" '$2 == f {print $3 ":" $4 " " $5}' <<<"$files"
  }
  for pair in libc6-dev:libc.a libssl-dev:libssl.a libssl-dev:libcrypto.a libcurl4-openssl-dev:libcurl.a; do
    IFS=: read -r package archive <<<"$pair"
    check "$arch: $archive linked from the package" "$(file_package "$archive" | cut -d' ' -f1)" "$package:$deb_arch"
  done
  openssl=$(file_package libssl.a | cut -d' ' -f2)
  check "$arch OpenSSL in the record and the binary" "$(upstream_version "$openssl")" \
    "$(strings -n 8 -- "$binary" | sed -nE 's/^OpenSSL ([0-9][0-9.]*[a-z]?) .*/\1/p' | sed -n 1p)"
  # libcurl's version string (LIBCURL_VERSION) ends "libcurl VERSION" in
  # its banners, and the linker merges the bare one into their tails.
  curl=$(file_package libcurl.a | cut -d' ' -f2)
  check "$arch libcurl in the record and the binary" "$(upstream_version "$curl")" \
    "$(strings -n 8 -- "$binary" | sed -nE 's/^(.* )?libcurl ([0-9]+\.[0-9]+\.[0-9]+)$/\2/p' | sort -u)"
done

check "record's Release file dates" \
  "$(record_lines "$record" Archive-State | grep -cvE '^[^ ]+ [^ ]+ [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$')" 0
[[ -n "$(record_lines "$record" Archive-State)" ]] || refuse "the record names no state of the archive (Archive-State)"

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

while read -r arch _ _ package package_arch package_version; do
  deb_arch=$(debian_arch "$arch")
  program=$(jq -r --arg purl "pkg:generic/grouppost@$version?arch=$deb_arch" \
    '.packages[] | select(.externalRefs[0].referenceLocator == $purl) | .SPDXID' "$sbom")
  check "SBOM packages for grouppost $arch" "$(wc -w <<<"$program")" 1
  name=$package want=$package_version
  found=$(jq -r --arg p "$program" --arg name "$name" --arg arch "$package_arch" '
    [.relationships[] | select(.spdxElementId == $p and .relationshipType == "CONTAINS")
      | .relatedSpdxElement] as $contained | .packages[] |
    select(.name == $name and (.SPDXID as $id | $contained | index($id))
      and (.externalRefs[0].referenceLocator | test("arch=" + $arch)))
    | .versionInfo' "$sbom")
  check "SBOM version of $name ($arch) that grouppost contains" "$found" "$want"
done < <(record_lines "$record" Linked)

if ((failures > 0)); then
  echo "check-release: $failures failed" >&2
  exit 1
fi
echo "check-release: $dist is as it should be"
