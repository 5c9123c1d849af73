#!/usr/bin/env bash
# Writes OUTPUT, an OCI image archive (an OCI image layout, as one tar) that
# holds the Containerfile's image for linux/amd64 and for linux/arm64 under
# one image index, which index.json names grouppost:VERSION (podman load
# takes that name). Each image is built by buildah from a folder holding the
# stripped binary and the CA bundle (default: the machine's, Debian's
# ca-certificates). The Makefile runs it in the build root
# (scripts/build-root.sh), with that root's buildah and CA bundle.
# Usage: scripts/build-image.sh X86_64_BINARY AARCH64_BINARY OUTPUT [CA_BUNDLE]
#
# The same inputs give the same bytes: buildah dates everything by
# SOURCE_DATE_EPOCH (default: the commit's), the staged files' modes are set
# here, and the layout is tarred as the release's tarballs are. buildah's
# storage, run state and temporary files live in this run's temporary
# folder: nothing stays on the machine, and two runs can go side by side.
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[[ $# -ge 3 && $# -le 4 ]] || usage "X86_64_BINARY AARCH64_BINARY OUTPUT [CA_BUNDLE]"
x86_64_binary=$(existing_path "$1")
aarch64_binary=$(existing_path "$2")
output=$(realpath -m -- "$3")
ca_bundle=$(realpath -e -- "${4:-/etc/ssl/certs/ca-certificates.crt}") ||
  fail "no CA bundle ${4:-/etc/ssl/certs/ca-certificates.crt} (package ca-certificates)"
for tool in git buildah jq tar readelf x86_64-linux-gnu-strip aarch64-linux-gnu-strip; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done
[[ "$(elf_machine "$x86_64_binary")" == "Advanced Micro Devices X86-64" ]] ||
  fail "$x86_64_binary is no x86-64 binary"
[[ "$(elf_machine "$aarch64_binary")" == AArch64 ]] || fail "$aarch64_binary is no AArch64 binary"

cd "$GROUPPOST_TREE"
version=$(project_version "$GROUPPOST_TREE")
[[ -n "$version" ]] || fail "no version in CMakeLists.txt's project()"
revision=$(git rev-parse HEAD)
# A label must not claim a commit that does not hold what was built.
if [[ -n "$(git status --porcelain)" ]]; then revision+=-dirty; fi
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct HEAD)}
export LC_ALL=C TZ=UTC
created=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ)

make_temp_dir
# buildah keeps its storage, run state, temporary files and network
# configuration in the temporary folder, and its blob information cache too
# when not run as root (XDG_DATA_HOME). As root, buildah keeps that cache
# in /var/lib/containers/cache whatever it is told (BoltDB in Debian 12's,
# SQLite in 13's): it goes at the end, unless a container tool of the
# machine keeps its storage beside it. Side by side runs share it, and the
# last to end removes it.
export TMPDIR=$TEMP_DIR/tmp XDG_DATA_HOME=$TEMP_DIR/data CONTAINERS_CONF=$TEMP_DIR/containers.conf
mkdir -- "$TMPDIR" "$TEMP_DIR/network"
printf '[network]\nnetwork_config_dir = "%s"\n' "$TEMP_DIR/network" >"$CONTAINERS_CONF"
system_cache=/var/lib/containers/cache
remove_leftovers() {
  rm -rf -- "$TEMP_DIR"
  if [[ $(id -u) -eq 0 && ! -e "${system_cache%/*}/storage" ]]; then
    rm -f -- "$system_cache"/blob-info-cache-v1.{boltdb,sqlite}
    rmdir -- "$system_cache" "${system_cache%/*}" 2>/dev/null || true
  fi
}
trap remove_leftovers EXIT
buildah=(buildah --root "$TEMP_DIR/storage" --runroot "$TEMP_DIR/run" --storage-driver vfs)
# Full names, which buildah looks up in no short-name cache.
list=localhost/grouppost:$version
"${buildah[@]}" manifest create "$list" >/dev/null

# Each image is built into the storage, pushed into a layout of its own
# with its layer compressed at gzip's level 9 (which buildah's manifest push
# cannot ask for, and which keeps arm64's layer under 5 MB), and added to
# the list from there. The binary is stripped by its machine's strip; arm64
# has one variant, v8, which its images name.
for image in "amd64 $x86_64_binary x86_64-linux-gnu-strip" \
  "arm64/v8 $aarch64_binary aarch64-linux-gnu-strip"; do
  read -r platform binary strip <<<"$image"
  arch=${platform%/*}
  stage=$TEMP_DIR/$arch
  mkdir -- "$stage"
  "$strip" --strip-all -o "$stage/grouppost" -- "$binary"
  cp -- "$ca_bundle" "$stage/ca-certificates.crt"
  chmod 0755 "$stage/grouppost"
  chmod 0644 "$stage/ca-certificates.crt"
  "${buildah[@]}" build --quiet --file Containerfile --platform "linux/$platform" \
    --timestamp "$SOURCE_DATE_EPOCH" --identity-label=false --tag "localhost/grouppost-$arch" \
    --build-arg VERSION="$version" --build-arg REVISION="$revision" \
    --build-arg CREATED="$created" --build-arg SOURCE="$(project_source_url)" \
    "$stage" >/dev/null
  "${buildah[@]}" push --quiet --format oci --compression-level 9 \
    "localhost/grouppost-$arch" "oci:$TEMP_DIR/images:$arch"
  "${buildah[@]}" manifest add "$list" "oci:$TEMP_DIR/images:$arch" >/dev/null
done

# The layers go over as they are.
layout=$TEMP_DIR/layout
"${buildah[@]}" manifest push --quiet --all --format oci \
  --digestfile "$TEMP_DIR/digest" "$list" "oci:$layout:grouppost:$version"
# index.json, which no digest covers, also names the index as docker load
# and containerd read a name (buildah writes only the OCI ref name).
jq -c --arg name "grouppost:$version" \
  '.manifests[0].annotations["io.containerd.image.name"] = $name' \
  "$layout/index.json" >"$TEMP_DIR/index.json"
mv -- "$TEMP_DIR/index.json" "$layout/index.json"
find "$layout" -type d -exec chmod 0755 {} +
find "$layout" -type f -exec chmod 0644 {} +
mkdir -p -- "$(dirname -- "$output")"
reproducible_tar -C "$layout" -cf "$TEMP_DIR/image.tar" blobs index.json oci-layout
mv -- "$TEMP_DIR/image.tar" "$output"
echo "build-image: $output (index $(cat "$TEMP_DIR/digest"))"
