# shellcheck shell=bash
# Debian roots made from nothing, for the scripts that build or test in one
# (fresh-root.sh, build-root.sh); sourced after lib.sh. As root, or as a user
# with subordinate ids (as_root).

# The packages apt downloads in the fresh roots are kept by suite here, so
# that a second root of a suite fetches nothing. apt locks its cache: one
# root of a suite at a time uses it.
root_cache_dir() {
  echo "${GROUPPOST_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/grouppost}/roots/$1"
}

# Runs $@ as root; for a user, in a user namespace where the user is root and
# its subordinate ids the other ids, so apt and dpkg work and root is the user.
as_root() {
  if [[ $(id -u) -eq 0 ]]; then "$@"; else unshare --map-auto --map-root-user -- "$@"; fi
}

# Makes root $2 of suite $1 (minbase plus git, make and ca-certificates)
# with mmdebstrap from this machine's own mirror, the suite's updates and
# security fixes included, then writes apt's sources in layout $3 (deb822
# or classic), as Debian's installer writes them. $2 is an empty folder or
# none. A user's mmdebstrap maps root to a subordinate id, not to the user:
# its tarball is unpacked by as_root, without /dev (a user cannot make
# device nodes), and root_run makes the folder to bind the machine's onto.
root_make() {
  local suite=$1 root=$2 layout=$3 host_suite mirror security log
  mkdir -p "$(root_cache_dir "$suite")/archives/partial"
  host_suite=$(debian_codename)
  mirror=$(apt_mirror "$host_suite")
  security=$(apt_mirror "$host_suite-security")
  [[ -n "$mirror" ]] || fail "apt lists no mirror for $host_suite"
  security=${security:-${mirror%/debian/}/debian-security/}
  log=$(mktemp "${TMPDIR:-/tmp}/grouppost-mmdebstrap.XXXXXX")
  local options=(--variant=minbase "--include=git,make,ca-certificates" "$suite")
  local sources=("deb $mirror $suite main" "deb $mirror $suite-updates main"
    "deb $security $suite-security main")
  mkdir -p "$root"
  if [[ $(id -u) -eq 0 ]]; then
    mmdebstrap --mode=root "${options[@]}" "$root" "${sources[@]}" >"$log" 2>&1
  else
    { mmdebstrap --mode=unshare --skip=output/dev "${options[@]}" - "${sources[@]}" |
      as_root tar -x --numeric-owner -C "$root"; } 2>"$log"
  fi || {
    tail -n 30 "$log" >&2
    rm -f "$log"
    fail "mmdebstrap of $suite from $mirror failed"
  }
  rm -f "$log"

  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  if [[ "$layout" == deb822 ]]; then
    rm -f "$root/etc/apt/sources.list"
    cat >"$root/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $mirror
Suites: $suite $suite-updates
Components: main
Signed-By: $keyring

Types: deb
URIs: $security
Suites: $suite-security
Components: main
Signed-By: $keyring
EOF
  else
    cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $security $suite-security main
deb $mirror $suite-updates main
EOF
  fi
}

# Runs command $2... as root in root $1, in a mount namespace of its own
# (unshare), so that nothing mounted for it outlives it and runs side by
# side share the root: the root becomes / by pivot_root, as on a machine
# (a chroot forbids user namespaces inside, and bubblewrap's no_new_privs
# would keep newuidmap from mapping a user's subordinate ids there, and
# hide whether grouppost sets it). Inside: /proc, /sys and /dev, the
# machine's resolv.conf, each "HOST_DIR" or "HOST_DIR:ROOT_DIR" (no colon
# in HOST_DIR) of the array ROOT_BINDS; in folder $ROOT_WORKDIR (default
# /), with a clean environment but for CI (warnings are errors),
# GROUPPOST_NO_SKIP (a test that would skip fails, as on the host),
# GROUPPOST_FROZEN_ROOT (for the build record) and CMAKE_BUILD_PARALLEL_LEVEL.
root_run() {
  local root=$1
  shift
  # shellcheck disable=SC2016 # for the shell inside
  CI="${CI:-}" GROUPPOST_NO_SKIP="${GROUPPOST_NO_SKIP:-}" \
    GROUPPOST_FROZEN_ROOT="${GROUPPOST_FROZEN_ROOT:-}" \
    CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-}" \
    as_root unshare --mount --propagation private -- bash -euc '
    root=$1 workdir=$2
    shift 2
    mount --bind "$root" "$root"
    for dir in proc sys dev; do
      mkdir -p "$root/$dir"
      mount --rbind "/$dir" "$root/$dir"
    done
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    while [[ $1 != -- ]]; do
      mkdir -p "$root${1#*:}"
      mount --bind "${1%%:*}" "$root${1#*:}"
      shift
    done
    shift
    # The old / lies on top of the root until it is detached; pivot_root
    # is in sbin, which the PATH of a user may lack.
    cd "$root"
    /usr/sbin/pivot_root . .
    umount --lazy .
    exec env -i HOME=/root LANG=C.UTF-8 \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      CI="$CI" GROUPPOST_NO_SKIP="$GROUPPOST_NO_SKIP" \
      GROUPPOST_FROZEN_ROOT="$GROUPPOST_FROZEN_ROOT" \
      ${CMAKE_BUILD_PARALLEL_LEVEL:+CMAKE_BUILD_PARALLEL_LEVEL="$CMAKE_BUILD_PARALLEL_LEVEL"} \
      sh -c "cd \"\$0\" && exec \"\$@\"" "$workdir" "$@"
  ' root_run "$root" "${ROOT_WORKDIR:-/}" "${ROOT_BINDS[@]}" -- "$@"
}
