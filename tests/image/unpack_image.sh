#!/usr/bin/env bash
# Unpacks the root file system of one image of an OCI image archive (as
# scripts/make-image.sh writes it: index.json names one image index) into
# DIR, which it makes.
# Usage: unpack_image.sh ARCHIVE ARCHITECTURE DIR    (ARCHITECTURE: amd64, arm64)
set -euo pipefail

if [[ $# -ne 3 ]]; then
  echo "usage: $0 ARCHIVE ARCHITECTURE DIR" >&2
  exit 2
fi
archive=$1 arch=$2 dir=$3

# The blob of digest $1 ("sha256:HEX") on standard output.
blob() {
  tar -xOf "$archive" "blobs/sha256/${1#sha256:}"
}

index=$(tar -xOf "$archive" index.json | jq -r '.manifests[0].digest')
manifest=$(blob "$index" | jq -r --arg arch "$arch" \
  '.manifests[] | select(.platform.architecture == $arch) | .digest')
[[ -n "$manifest" ]] || { echo "unpack_image: no $arch image in $archive" >&2; exit 1; }
mkdir -p -- "$dir"
blob "$manifest" | jq -r '.layers[].digest' | while read -r layer; do
  blob "$layer" | tar -xzf - -C "$dir"
done
