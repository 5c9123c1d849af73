#!/usr/bin/env bash
# Writes OUTPUT, an OCI image archive (an OCI image layout,
# as one tar) that holds an image for linux/amd64 and one for
# linux/arm64 under one image index. Each image is FROM scratch, one layer:
#   /grouppost                          the stripped static binary, the entrypoint
#   /etc/ssl/certs/ca-certificates.crt  the CA bundle (default: the machine's,
#                                       Debian's ca-certificates)
# It runs as user and group 65534 and holds no shell, nor anything else.
# Usage: scripts/make-image.sh X86_64_BINARY AARCH64_BINARY OUTPUT [CA_BUNDLE]
#
# The archive's index.json names one entry, the image index, as
# grouppost:VERSION (podman load and docker load take that name). The same
# inputs give the same bytes, and so the same digests: every date is
# SOURCE_DATE_EPOCH (default: the commit's), tar sorts names and fixes
# owners and modes, the layers are gzip streams without a name or a time,
# and the JSON is written in a fixed key order. No daemon and no container
# tool is needed: tar, gzip, sha256sum and jq.
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[[ $# -ge 3 && $# -le 4 ]] || usage "X86_64_BINARY AARCH64_BINARY OUTPUT [CA_BUNDLE]"
x86_64_binary=$(existing_path "$1")
aarch64_binary=$(existing_path "$2")
output=$(realpath -m -- "$3")
ca_bundle=$(realpath -e -- "${4:-/etc/ssl/certs/ca-certificates.crt}") ||
  fail "no CA bundle ${4:-/etc/ssl/certs/ca-certificates.crt} (package ca-certificates)"
for tool in git jq sha256sum gzip tar readelf x86_64-linux-gnu-strip aarch64-linux-gnu-strip; do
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
blobs=$TEMP_DIR/layout/blobs/sha256
mkdir -p -- "$blobs"

# Moves file $1 into the blobs under its digest; prints "sha256:HEX SIZE".
add_blob() {
  local digest size
  digest=$(sha256sum -- "$1" | cut -d' ' -f1)
  size=$(stat -c %s -- "$1")
  mv -- "$1" "$blobs/$digest"
  echo "sha256:$digest $size"
}

# The labels of the image configuration; the index carries them too.
labels=$(jq -cn --arg version "$version" --arg revision "$revision" \
  --arg created "$created" --arg source "$(project_source_url)" '{
  "org.opencontainers.image.title": "grouppost",
  "org.opencontainers.image.description": "Posts one text message to a group through an HTTP API",
  "org.opencontainers.image.version": $version,
  "org.opencontainers.image.revision": $revision,
  "org.opencontainers.image.source": $source,
  "org.opencontainers.image.licenses": "MIT",
  "org.opencontainers.image.created": $created
}')

# image ARCH BINARY STRIP VARIANT: adds one image's layer, configuration and
# manifest; prints the manifest's descriptor (JSON) with its platform.
image() {
  local arch=$1 binary=$2 strip=$3 variant=$4
  local stage=$TEMP_DIR/$arch
  mkdir -p -- "$stage/etc/ssl/certs"
  "$strip" --strip-all -o "$stage/grouppost" -- "$binary"
  cp -- "$ca_bundle" "$stage/etc/ssl/certs/ca-certificates.crt"
  # Modes from here, not from the umask of the checkout or of this run.
  find "$stage" -type d -exec chmod 0755 {} +
  chmod 0644 "$stage/etc/ssl/certs/ca-certificates.crt"
  chmod 0755 "$stage/grouppost"

  reproducible_tar -C "$stage" -cf "$TEMP_DIR/$arch.tar" etc grouppost
  local diff_id layer layer_digest layer_size
  diff_id=sha256:$(sha256sum -- "$TEMP_DIR/$arch.tar" | cut -d' ' -f1)
  gzip -9 -n -c -- "$TEMP_DIR/$arch.tar" >"$TEMP_DIR/$arch.tar.gz"
  layer=$(add_blob "$TEMP_DIR/$arch.tar.gz")
  layer_digest=${layer% *} layer_size=${layer#* }

  local platform
  platform=$(jq -cn --arg arch "$arch" --arg variant "$variant" \
    '{architecture: $arch, os: "linux"} + (if $variant == "" then {} else {variant: $variant} end)')
  jq -cn --argjson platform "$platform" --argjson labels "$labels" \
    --arg created "$created" --arg diff_id "$diff_id" '$platform + {
    created: $created,
    config: {
      User: "65534:65534",
      Entrypoint: ["/grouppost"],
      WorkingDir: "/",
      Labels: $labels
    },
    rootfs: {type: "layers", diff_ids: [$diff_id]},
    history: [{created: $created, created_by: "scripts/make-image.sh: the static binary and the CA bundle"}]
  }' >"$TEMP_DIR/$arch.config.json"
  local config config_digest config_size
  config=$(add_blob "$TEMP_DIR/$arch.config.json")
  config_digest=${config% *} config_size=${config#* }

  jq -cn --arg config_digest "$config_digest" --argjson config_size "$config_size" \
    --arg layer_digest "$layer_digest" --argjson layer_size "$layer_size" '{
    schemaVersion: 2,
    mediaType: "application/vnd.oci.image.manifest.v1+json",
    config: {mediaType: "application/vnd.oci.image.config.v1+json",
      digest: $config_digest, size: $config_size},
    layers: [{mediaType: "application/vnd.oci.image.layer.v1.tar+gzip",
      digest: $layer_digest, size: $layer_size}]
  }' >"$TEMP_DIR/$arch.manifest.json"
  local manifest
  manifest=$(add_blob "$TEMP_DIR/$arch.manifest.json")
  jq -cn --arg digest "${manifest% *}" --argjson size "${manifest#* }" \
    --argjson platform "$platform" '{
    mediaType: "application/vnd.oci.image.manifest.v1+json",
    digest: $digest, size: $size, platform: $platform}'
}

amd64=$(image amd64 "$x86_64_binary" x86_64-linux-gnu-strip "")
arm64=$(image arm64 "$aarch64_binary" aarch64-linux-gnu-strip v8)

jq -cn --argjson amd64 "$amd64" --argjson arm64 "$arm64" --argjson labels "$labels" '{
  schemaVersion: 2,
  mediaType: "application/vnd.oci.image.index.v1+json",
  manifests: [$amd64, $arm64],
  annotations: $labels
}' >"$TEMP_DIR/index.blob.json"
index=$(add_blob "$TEMP_DIR/index.blob.json")

layout=$TEMP_DIR/layout
echo '{"imageLayoutVersion":"1.0.0"}' >"$layout/oci-layout"
jq -cn --arg digest "${index% *}" --argjson size "${index#* }" --arg version "$version" '{
  schemaVersion: 2,
  mediaType: "application/vnd.oci.image.index.v1+json",
  manifests: [{
    mediaType: "application/vnd.oci.image.index.v1+json",
    digest: $digest, size: $size,
    annotations: {
      "io.containerd.image.name": ("grouppost:" + $version),
      "org.opencontainers.image.ref.name": $version
    }
  }]
}' >"$layout/index.json"
find "$layout" -type d -exec chmod 0755 {} +
find "$layout" -type f -exec chmod 0644 {} +

mkdir -p -- "$(dirname -- "$output")"
reproducible_tar -C "$layout" -cf "$TEMP_DIR/image.tar" blobs index.json oci-layout
mv -- "$TEMP_DIR/image.tar" "$output"
echo "make-image: $output (index ${index% *})"
