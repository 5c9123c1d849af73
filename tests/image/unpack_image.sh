#!/usr/bin/env bash
# Unpacks the root file system of one image of an OCI image archive (as
# scripts/build-image.sh writes it: index.json names one image index) into
# DIR, which it makes.
# Usage: unpack_image.sh ARCHIVE ARCHITECTURE DIR    (ARCHITECTURE: amd64, arm64)
set -euo pipefail
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

[[ $# -eq 3 ]] || usage "ARCHIVE ARCHITECTURE DIR"
archive=$1 arch=$2 dir=$3

# The blob of digest $1 ("sha256:HEX") on standard output.
blob() {
  tar -xOf "$archive" "blobs/sha256/${1#sha256:}"
}

index=$(tar -xOf "$archive" index.json | jq -r '.manifests[0].digest')
manifest=$(blob "$index" | jq -r --arg arch "$arch" \
  '.manifests[] | select(.platform.architecture == $arch) | .digest')
[[ -n "$manifest" ]] || fail "no $arch image in $archive"
mkdir -p -- "$dir"
blob "$manifest" | jq -r '.layers[].digest' | while read -r layer; do
  blob "$layer" | tar -xzf - -C "$dir"
done
