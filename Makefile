# `make` builds the program and its manual page (`make build`) and installs
# nothing system-wide; `make help` lists every target, from the `## ` line
# above each. The two commands of a first hour, `make demo` and `make test`,
# and every target but `build` and `help`, first install the package sets
# they need (DEPS, the sets of scripts/install-deps.sh), and no more: as
# root through apt-get, otherwise by printing the lines to run.

PREFIX ?= /usr/local
RELEASE_DIR ?= build-release
DEB_DIR ?= dist
ARCH ?= $(shell uname -m)
VERSION := $(shell bash -c '. scripts/lib.sh && project_version')
# Where the static binaries are built (scripts/build-root.sh).
BUILD_ROOT := $(shell bash -c '. scripts/lib.sh && build_root_dir')
FUZZ_SECONDS ?= 60
# The configurations, their folders and their build type are
# CMakePresets.json's, and each test target runs its workflow (cmake
# --workflow --preset NAME: configure, build, test), after the build it
# names has been made at the priority CI gives builds. Under CI (the
# variable CI set, as .ci/run and most CI services set it) the default
# build's warnings are errors, as every other preset's are.
# The presets' folders, for the scripts and checks that are handed one.
BUILD_DIR := build
SANITIZE_BUILD_DIR := build-sanitize
STATIC_BUILD_DIR := build-static/build
AARCH64_STATIC_BUILD_DIR := build-static-aarch64/build
IMAGE := dist/grouppost-$(VERSION)-oci.tar
RELEASE_DEB := $(RELEASE_DIR)/deb/grouppost_$(VERSION)_$(shell dpkg --print-architecture).deb
FUZZERS := $(patsubst fuzz/%.cpp,%,$(wildcard fuzz/fuzz_*.cpp))

.DEFAULT_GOAL := build

.PHONY: help deps configure build lint test test-clang demo install deb check-deb check-release-deb configure-sanitize build-fuzzers build-sanitize fuzz sanitize valgrind static build-root static-x86_64 static-aarch64 test-static test-aarch64 release image test-image release-tree release-deb check-reproducible bench fresh-roots fresh-root-trixie fresh-root-bookworm tool-checks check-user-static ci clean

# A target's sets add to those of the target that asked for it and hold for
# what it builds on the way (make's target-specific variables), so that
# `make test` installs the test set before it configures, and `make ci`
# everything its checks need at once. One make installs once: several goals
# on one command line get the first one's sets, so give them to `ci`.
# `make` and `make build` alone install nothing: they only say what is
# missing (GROUPPOST_DEPS_CHECK), as the script does for a user.
DEPS = build
ONLY_BUILD := $(if $(filter-out build,$(or $(MAKECMDGOALS),build)),,1)
## install the package sets the goals need (as root; otherwise print the lines to run)
deps:
	@$(if $(ONLY_BUILD),GROUPPOST_DEPS_CHECK=1 )scripts/install-deps.sh $(DEPS)

## list every target, with the line above its rule that begins with "## "
help:
	@awk '/^## / {text = substr($$0, 4); next} \
	  text != "" && /^[a-z][a-z0-9_$$()-]*:/ {sub(/:.*/, ""); printf "  %-20s %s\n", $$0, text} \
	  {text = ""}' $(firstword $(MAKEFILE_LIST))

test test-clang: DEPS += test
test-clang: DEPS += sanitize
lint: DEPS += lint
deb: DEPS += deb
check-deb: DEPS += test deb
check-release-deb: DEPS += test deb roots release
configure-sanitize: DEPS += sanitize
sanitize: DEPS += test
valgrind: DEPS += test valgrind
build-root: DEPS += roots
test-static: DEPS += test roots
test-aarch64: DEPS += test roots qemu
image: DEPS += roots
release: DEPS += deb roots release
check-reproducible: DEPS += deb roots release rebuild
test-image: DEPS += test deb roots qemu release podman
bench: DEPS += roots bench
fresh-roots: DEPS += roots
check-user-static: DEPS += roots
tool-checks: DEPS += lint test deb sanitize
ci: DEPS += test lint deb sanitize valgrind roots qemu release podman rebuild

## configure the default build (build/), installing the build set first
configure: deps
	cmake --preset default

## build the program and its manual page into build/ (the default goal); installs nothing
build: configure
	$(BACKGROUND) cmake --build --preset default

# Every test of the default build. The Clang build's are `make
# test-clang`'s (the code must also compile cleanly with Clang, which refuses
# some argument types that GCC lets through libcurl's variadic setopt); CI
# runs them in the Debian 13 root (tool-checks), and every test under Clang
# with the sanitizers on the host.
## install what testing needs, build with GCC and run every test of that build
test: deps
	cmake --workflow --preset default

## build with Clang and run the same tests
test-clang: deps
	$(BACKGROUND) cmake --workflow --preset clang

# clang-tidy reads the compile commands of $(BUILD_DIR), which configuring
# alone writes.
## clang-format, clang-tidy and shellcheck
lint: configure
	$(BACKGROUND) scripts/lint.sh $(BUILD_DIR)

# Only the program and the local receiver it posts to: no test is built.
## install what it needs, build, and post a message to a local receiver
demo: configure
	cmake --build --preset default --target grouppost grouppost_receiver
	scripts/demo.sh $(BUILD_DIR)

# The binary (stripped), grouppost(1) and the bash, zsh and fish completions,
# and only what they need is built.
## install the stripped binary, the manual page and the completions under PREFIX (/usr/local)
install: configure
	cmake --build --preset default --target grouppost grouppost_man
	cmake --install $(BUILD_DIR) --prefix $(PREFIX) --strip

# DEB_DIR/grouppost_VERSION_ARCH.deb (DEB_DIR: dist), built from a copy of
# the tree.
## build the Debian package into DEB_DIR (dist)
deb: deps
	scripts/build-deb.sh $(DEB_DIR)

# Builds the package, lints it, installs it, posts through it and purges it:
# as root, on a throwaway machine (CI). check-release-deb does the same with
# the release's own package.
## as root, on a throwaway machine: build, lint, install, use and purge the package
check-deb: build
	tests/package/check_deb.sh $(BUILD_DIR)

## as check-deb, with the release's own package
check-release-deb: build release
	GROUPPOST_DEB=$(RELEASE_DEB) tests/package/check_deb.sh $(BUILD_DIR)

# One Clang build with AddressSanitizer and UBSan holds every test and the
# libFuzzer targets; the fuzzers are built first, so that one build at a
# time runs in the folder.
## configure the Clang build with AddressSanitizer and UBSan (build-sanitize/)
configure-sanitize: deps
	cmake --preset sanitize

## build the libFuzzer targets in build-sanitize/
build-fuzzers: configure-sanitize
	$(BACKGROUND) cmake --build --preset sanitize --target $(FUZZERS)

## build every test under AddressSanitizer and UBSan
build-sanitize: build-fuzzers
	$(BACKGROUND) cmake --build --preset sanitize

## run each libFuzzer target for FUZZ_SECONDS (60), side by side
fuzz: build-fuzzers
	$(BACKGROUND) scripts/fuzz.sh $(SANITIZE_BUILD_DIR) $(FUZZ_SECONDS)

## run every test under AddressSanitizer and UBSan
sanitize: build-sanitize
	$(SERIAL) cmake --workflow --preset sanitize

# The end-to-end tests with each run of grouppost under valgrind's memcheck:
# a memory error, or a definite or indirect leak not in tests/valgrind.supp,
# fails the test that made the run (valgrind's status 97, which none of the
# program's own statuses hides). The slow deadline test only waits longer
# there and stays out. The fixture splits the wrapper at spaces, so the
# checkout's path may hold none.
## run the end-to-end tests with each run of grouppost under valgrind
valgrind: build
	$(SERIAL) cmake --workflow --preset valgrind

# One fully static binary that runs on any Linux of its machine: x86-64, or
# with ARCH=aarch64 64-bit Arm, cross-compiled (scripts/build-static.sh), in
# the Debian 13 build root (scripts/build-root.sh): as root, or as a user
# with subordinate ids, in a user namespace. Only the binary is built: its
# tests are the default build's, run against it.
ifneq ($(filter x86_64 aarch64,$(ARCH)),)
## build the static binary in the build root (ARCH=aarch64 to cross-build), as root or a user with subordinate ids
static: static-$(ARCH)
else
static:
	@echo "make static: ARCH is x86_64 or aarch64, not $(ARCH)" >&2; exit 2
endif

# The build root, made or brought up to date with the sets of both static
# builds before either starts: it gates the release, so it never yields
# (BACKGROUND); the builds in it do.
## make the build root, or bring it up to date (not while GROUPPOST_FROZEN_ROOT=1)
build-root: deps
	scripts/build-root.sh "build static aarch64" true

## build the x86-64 static binary (build-static/build/grouppost)
static-x86_64: build-root
	$(BACKGROUND) scripts/build-root.sh "build static" \
	  scripts/build-static.sh x86_64 $(STATIC_BUILD_DIR)

## build the aarch64 static binary (build-static-aarch64/build/grouppost)
static-aarch64: build-root
	$(BACKGROUND) scripts/build-root.sh "build static aarch64" \
	  scripts/build-static.sh aarch64 $(AARCH64_STATIC_BUILD_DIR)

# The default build's end-to-end suite against the static binary, with the
# tests in an empty root that only a static binary can pass; and against the
# aarch64 one, each run of it under qemu-aarch64-static (the test presets
# name the binaries).
## run the end-to-end tests against the static binary
test-static: build static-x86_64
	$(SERIAL) cmake --workflow --preset test-static

## run the end-to-end tests against the aarch64 binary under qemu
test-aarch64: build static-aarch64
	$(SERIAL) cmake --workflow --preset test-aarch64

# dist/: the tarballs, the package and dpkg's .buildinfo of it, the image,
# the build record and SBOM of the static binaries, and their sums
# (scripts/release.sh, run in the build root, whose tools make every file
# but the package), then checked (tests/release/check_release.sh). Only
# from a tree without uncommitted changes.
## make the release in dist/ from a clean tree, and check it
release: release-tree static-x86_64 static-aarch64 release-deb
	$(BACKGROUND) scripts/build-root.sh "build aarch64 image" scripts/release.sh \
	  $(STATIC_BUILD_DIR)/grouppost $(AARCH64_STATIC_BUILD_DIR)/grouppost $(RELEASE_DEB) dist
	tests/release/check_release.sh dist $(STATIC_BUILD_DIR) \
	  $(AARCH64_STATIC_BUILD_DIR) $(BUILD_ROOT)

# The release's package, built on the host while the build root makes the
# static binaries: on Debian 12, so that it installs on 12 and 13 alike
# (the root's would need 13's C library). As `make deb` builds it, without
# running its unit tests again (make check-deb and make test run them).
## build the release's package on this machine (Debian 12)
release-deb: deps release-tree
	DEB_BUILD_OPTIONS=nocheck $(BACKGROUND) scripts/build-deb.sh $(RELEASE_DIR)/deb

# dist/grouppost-VERSION-oci.tar alone: the Containerfile built by the build
# root's buildah for linux/amd64 and linux/arm64 into one manifest list
# (scripts/build-image.sh). podman load -i, docker load -i, skopeo copy
# oci-archive:...
## build the OCI image archive alone (dist/grouppost-VERSION-oci.tar)
image: static-x86_64 static-aarch64
	scripts/build-root.sh image scripts/build-image.sh $(STATIC_BUILD_DIR)/grouppost \
	  $(AARCH64_STATIC_BUILD_DIR)/grouppost $(IMAGE)

# The released image: its layout, the amd64 image under podman (runc) and
# the arm64 image's root under qemu, each posting to loopback servers: as
# root (CI).
## as root: make the release and test its image under podman and qemu
test-image: build release
	GROUPPOST_IMAGE=$(abspath $(IMAGE)) $(SERIAL) ctest --preset image

# The release built once more by reprotest, from a clone of HEAD, with
# everything varied that the build allows, and compared with this tree's own
# by diffoscope (scripts/check-reproducible.sh).
## make the release, build it again by reprotest and compare
check-reproducible: release
	$(BACKGROUND) scripts/check-reproducible.sh dist

# Refuses before anything is built; scripts/release.sh checks again.
## fail when the tree has uncommitted changes
release-tree:
	@test -z "$$(git status --porcelain)" || { git status --short; \
	  echo "release: the tree has uncommitted changes; commit or stash them first" >&2; \
	  exit 1; }

# Both builds beside the curl command line, and the static one beside a
# bare static OpenSSL client doing the same post (bench/bare_post.c, built in
# the build root); writes bench/RESULTS.md.
BARE_POST := build-static/bare/bare_post
## time both builds beside curl and a bare OpenSSL client; writes bench/RESULTS.md
bench: build static-x86_64
	scripts/build-root.sh "build static" bench/build-bare.sh $(BARE_POST)
	bench/run.sh $(BUILD_DIR) $(STATIC_BUILD_DIR) $(BARE_POST)

# The checks whose tools are newer on Debian 13 than on 12: the fresh
# Debian 13 root runs them side by side (-j).
## lint, check-deb, a fuzz run and test-clang (run in the Debian 13 fresh root)
tool-checks: lint check-deb fuzz test-clang

# The new user's machines, as root (CI), with GROUPPOST_NO_SKIP passed in:
# make demo and make test in a Debian 13 root made from nothing with deb822
# sources, then the checks whose tools are newer there (lint, the package's
# lintian, a short fuzz, the Clang build and its tests) side by side; make
# demo in a Debian 12 one with a classic sources.list, which also shows that
# only curl's packages come from bookworm-backports. The two roots share no
# cache, so they are made side by side; each one's output is shown whole
# when it ends. The Debian 13 root takes longest of all CI's checks, so it
# alone never yields (BACKGROUND) to the rest.
## as root: a new user's Debian 13 and Debian 12 machines, in roots made from nothing
fresh-roots: deps
	$(MAKE) --no-print-directory -j2 --output-sync=target BACKGROUND='$(BACKGROUND)' \
	  fresh-root-trixie fresh-root-bookworm

## as root: make demo, make test and the tool checks in a fresh Debian 13 root
fresh-root-trixie:
	scripts/fresh-root.sh trixie deb822 demo test \
	  "-j4 --output-sync=target tool-checks FUZZ_SECONDS=2"

## as root: make demo in a fresh Debian 12 root
fresh-root-bookworm:
	$(BACKGROUND) scripts/fresh-root.sh bookworm classic demo

# make static as a new user would run it, as root (CI): a throwaway user
# with subordinate ids makes its own build root from an empty cache and
# builds the static binary from a clone of HEAD it owns; the user goes at the
# end. Its root shares nothing with the others, so it runs beside them.
## as root: a throwaway user with subordinate ids runs make static from an empty cache
check-user-static: deps
	$(BACKGROUND) tests/scripts/check_user_static.sh

# Every check of CI but the last `make test`, side by side where they
# share nothing, each thing built once (the release twice, to compare): the
# fresh roots, which take longest, first, then the release and its rebuild
# by reprotest, whose static builds share the build root, the builds the
# tests run, and a new user's make static.
# .ci/run runs it with -j. The test runs of the host take turns (SERIAL)
# and, with the Debian 13 root, have the processor first: their time limits
# are real, and a run under valgrind or qemu is slow enough alone.
# Everything else yields to them (BACKGROUND).
ci: BACKGROUND = nice -n 10
ci: SERIAL = flock $(BUILD_DIR)/.test-runs.lock
## every check of CI but its last make test, side by side (with -j)
ci: fresh-roots release build build-sanitize lint check-release-deb \
  test-image check-reproducible test-static test-aarch64 sanitize \
  valgrind fuzz check-user-static

# Every preset's folder is build or build-*.
## remove every build folder and dist/
clean:
	rm -rf build build-* $(RELEASE_DIR) dist
