# The grouppost image: the static binary and a CA bundle, and nothing else
# (no shell, no C library). Build it from a folder that holds the two files,
# grouppost (a static binary, stripped) and ca-certificates.crt, with podman,
# buildah or docker:
#   podman build -f Containerfile --build-arg VERSION=0.1.0 \
#     --build-arg REVISION="$(git rev-parse HEAD)" \
#     --build-arg CREATED=2026-01-01T00:00:00Z FOLDER
# The files keep the folder's modes and belong to root in the image.
# `make image` builds it for linux/amd64 and linux/arm64 with buildah
# (scripts/build-image.sh).
FROM scratch
ARG VERSION
ARG REVISION
ARG CREATED
ARG SOURCE=https://grouppost.example.org/grouppost.git
COPY ca-certificates.crt /etc/ssl/certs/ca-certificates.crt
COPY grouppost /grouppost
LABEL org.opencontainers.image.title="grouppost" \
      org.opencontainers.image.description="Posts one text message to a group through an HTTP API" \
      org.opencontainers.image.version="$VERSION" \
      org.opencontainers.image.revision="$REVISION" \
      org.opencontainers.image.source="$SOURCE" \
      org.opencontainers.image.licenses="MIT" \
      org.opencontainers.image.created="$CREATED"
USER 65534:65534
ENTRYPOINT ["/grouppost"]
