#!/usr/bin/env bash
# Checks the OCI image archive named by GROUPPOST_IMAGE (make test-image sets
# it) without running it: every blob is what its digest and size say; the
# index holds linux/amd64 and linux/arm64 (v8); each image runs /grouppost as
# 65534:65534 with the labels of this version; each has one layer holding only
# the binary and the CA bundle, owned by root, dated SOURCE_DATE_EPOCH,
# gzipped without a name or a time, and at most 5 MB (the static binary links
# all that Debian's libcurl.a is built with: 4.5 MB for amd64, 4.9 for arm64
# at gzip level 9).
# Usage: check_layout.sh VERSION    (exits 77, skipped, without GROUPPOST_IMAGE)
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

version=${1:?usage: check_layout.sh VERSION}
archive=${GROUPPOST_IMAGE:-}
if [[ -z "$archive" ]]; then
  echo "GROUPPOST_IMAGE names no image archive; make test-image builds one"
  exit 77
fi
failures=0  # counted by check (lib.sh)
make_temp_dir
tar -xf "$archive" -C "$TEMP_DIR"
cd "$TEMP_DIR"

check "the archive's entries" "$(tar -tf "$archive" | grep -v '^blobs/sha256/.' | tr '\n' ' ')" \
  "blobs/ blobs/sha256/ index.json oci-layout "
check oci-layout "$(jq -c . oci-layout)" '{"imageLayoutVersion":"1.0.0"}'
for blob in blobs/sha256/*; do
  check "digest of $blob" "$(sha256sum <"$blob" | cut -d' ' -f1)" "${blob##*/}"
done

# blob_of FILE DESCRIPTOR: the blob that the descriptor at that jq path of
# the JSON file names, after checking its size.
blob_of() {
  local digest path
  digest=$(jq -r "$2.digest" "$1")
  path=blobs/sha256/${digest#sha256:}
  check "size of $path" "$(stat -c %s "$path" 2>/dev/null)" "$(jq -r "$2.size" "$1")"
  echo "$path"
}

# The one entry names the image index as podman load takes it, which loads
# it as localhost/grouppost:VERSION, and as docker load and containerd do.
check "index.json" "$(jq -c '[.manifests[] | .mediaType, .annotations]' index.json)" \
  "[\"application/vnd.oci.image.index.v1+json\",{\"org.opencontainers.image.ref.name\":\"grouppost:$version\",\"io.containerd.image.name\":\"grouppost:$version\"}]"
index=$(blob_of index.json '.manifests[0]')
check platforms "$(jq -c '[.manifests[].platform]' "$index")" \
  '[{"architecture":"amd64","os":"linux"},{"architecture":"arm64","os":"linux","variant":"v8"}]'

for i in 0 1; do
  arch=$(jq -r ".manifests[$i].platform.architecture" "$index")
  manifest=$(blob_of "$index" ".manifests[$i]")
  config=$(blob_of "$manifest" .config)
  check "$arch layers" "$(jq '.layers | length' "$manifest")" 1
  layer=$(blob_of "$manifest" '.layers[0]')
  check "$arch layer type" "$(jq -r '.layers[0].mediaType' "$manifest")" \
    application/vnd.oci.image.layer.v1.tar+gzip

  check "$arch config" "$(jq -c '[.os, .architecture, .config.User, .config.Entrypoint]' "$config")" \
    "[\"linux\",\"$arch\",\"65534:65534\",[\"/grouppost\"]]"
  created=$(jq -r .created "$config")
  check "$arch labels" "$(jq -r '.config.Labels | [."org.opencontainers.image.version",
    ."org.opencontainers.image.licenses", ."org.opencontainers.image.created"] | join(" ")' "$config")" \
    "$version MIT $created"
  check "$arch revision label" \
    "$(jq -r '.config.Labels."org.opencontainers.image.revision"' "$config" | grep -cE '^[0-9a-f]{40}(-dirty)?$')" 1
  check "$arch source label" \
    "$(jq -r '.config.Labels."org.opencontainers.image.source"' "$config" | grep -c '^https://')" 1
  check "$arch diff_id" "$(jq -r '.rootfs.diff_ids[0]' "$config")" \
    "sha256:$(gzip -dc "$layer" | sha256sum | cut -d' ' -f1)"

  # gzip's header: no name (flags 0) and no time (bytes 4 to 7): 0, or as
  # buildah's gzip writer records no time, Go's zero time (year 1) cut to 32
  # bits.
  check "$arch gzip header" "$(head -c 8 "$layer" | od -An -tx1 | tr -d ' \n' |
    sed 's/00096e88$/00000000/')" 1f8b080000000000
  size=$(stat -c %s "$layer")
  if ((size > 5000000)); then
    echo "FAIL: $arch layer is $size bytes, over 5 MB" >&2
    failures=$((failures + 1))
  fi
  mtime=$(date -u -d "$created" '+%Y-%m-%d %H:%M')
  check "$arch layer" "$(gzip -dc "$layer" | tar -tvf - --numeric-owner |
    awk '{print $1, $2, $4, $5, $6}' | tr '\n' ';')" \
    "drwxr-xr-x 0/0 $mtime etc/;drwxr-xr-x 0/0 $mtime etc/ssl/;drwxr-xr-x 0/0 $mtime etc/ssl/certs/;-rw-r--r-- 0/0 $mtime etc/ssl/certs/ca-certificates.crt;-rwxr-xr-x 0/0 $mtime grouppost;"
  echo "$arch: layer $size bytes, $(jq -r .config.digest "$manifest")"
done

if ((failures > 0)); then
  echo "check_layout: $failures failed" >&2
  exit 1
fi
echo "check_layout: $archive is as it should be"
