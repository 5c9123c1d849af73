# Entry points: `make demo` and `make test`; also `make build`, `lint`, `install`,
# `deb`, `check-deb`, `fuzz`, `sanitize`, `valgrind`, `static` (ARCH=aarch64
# too), `test-static`, `test-aarch64`, `test-clang`, `release`, `image`,
# `test-image`, `check-reproducible`, `bench` and `ci`. Each first installs the
# package sets it needs (DEPS, the sets of scripts/install-deps.sh), and no
# more.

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

.PHONY: deps configure build lint test test-clang demo install deb check-deb check-release-deb configure-sanitize build-fuzzers build-sanitize fuzz sanitize valgrind static build-root static-x86_64 static-aarch64 test-static test-aarch64 release image test-image release-tree release-deb check-reproducible bench fresh-roots fresh-root-trixie fresh-root-bookworm tool-checks ci clean

# A target's sets add to those of the target that asked for it and hold for
# what it builds on the way (make's target-specific variables), so that
# `make test` installs the test set before it configures, and `make ci`
# everything its checks need at once. One make installs once: several goals
# on one command line get the first one's sets, so give them to `ci`.
DEPS = build
deps:
	@scripts/install-deps.sh $(DEPS)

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
tool-checks: DEPS += lint test deb sanitize
ci: DEPS += test lint deb sanitize valgrind roots qemu release podman rebuild

configure: deps
	cmake --preset default

build: configure
	$(BACKGROUND) cmake --build --preset default

# Every test of the default build. The Clang build's are `make
# test-clang`'s (the code must also compile cleanly with Clang, which refuses
# some argument types that GCC lets through libcurl's variadic setopt); CI
# runs them in the Debian 13 root (tool-checks), and every test under Clang
# with the sanitizers on the host.
test: deps
	cmake --workflow --preset default

test-clang: deps
	$(BACKGROUND) cmake --workflow --preset clang

# clang-format, clang-tidy and shellcheck; clang-tidy reads the compile
# commands of $(BUILD_DIR), which configuring alone writes.
lint: configure
	$(BACKGROUND) scripts/lint.sh $(BUILD_DIR)

# Only the program and the local receiver it posts to: no test is built.
demo: configure
	cmake --build --preset default --target grouppost grouppost_receiver
	scripts/demo.sh $(BUILD_DIR)

# The binary (stripped), grouppost(1) and the bash, zsh and fish completions,
# and only what they need is built.
install: configure
	cmake --build --preset default --target grouppost grouppost_man
	cmake --install $(BUILD_DIR) --prefix $(PREFIX) --strip

# DEB_DIR/grouppost_VERSION_ARCH.deb (DEB_DIR: dist), built from a copy of
# the tree.
deb: deps
	scripts/build-deb.sh $(DEB_DIR)

# Builds the package, lints it, installs it, posts through it and purges it:
# as root, on a throwaway machine (CI). check-release-deb does the same with
# the release's own package.
check-deb: build
	tests/package/check_deb.sh $(BUILD_DIR)

check-release-deb: build release
	GROUPPOST_DEB=$(RELEASE_DEB) tests/package/check_deb.sh $(BUILD_DIR)

# One Clang build with AddressSanitizer and UBSan holds every test and the
# libFuzzer targets; the fuzzers are built first, so that one build at a
# time runs in the folder.
configure-sanitize: deps
	cmake --preset sanitize

build-fuzzers: configure-sanitize
	$(BACKGROUND) cmake --build --preset sanitize --target $(FUZZERS)

build-sanitize: build-fuzzers
	$(BACKGROUND) cmake --build --preset sanitize

# The libFuzzer targets, each run for FUZZ_SECONDS.
fuzz: build-fuzzers
	$(BACKGROUND) scripts/fuzz.sh $(SANITIZE_BUILD_DIR) $(FUZZ_SECONDS)

# Every test under AddressSanitizer and UBSan.
sanitize: build-sanitize
	$(SERIAL) cmake --workflow --preset sanitize

# The end-to-end tests with each run of grouppost under valgrind's memcheck:
# a memory error, or a definite or indirect leak not in tests/valgrind.supp,
# fails the test that made the run (valgrind's status 97, which none of the
# program's own statuses hides). The slow deadline test only waits longer
# there and stays out. The fixture splits the wrapper at spaces, so the
# checkout's path may hold none.
valgrind: build
	$(SERIAL) cmake --workflow --preset valgrind

# One fully static binary that runs on any Linux of its machine: x86-64, or
# with ARCH=aarch64 64-bit Arm, cross-compiled (scripts/build-static.sh), in
# the Debian 13 build root (scripts/build-root.sh): as root, or as a user
# with subordinate ids, in a user namespace. Only the binary is built: its
# tests are the default build's, run against it.
ifneq ($(filter x86_64 aarch64,$(ARCH)),)
static: static-$(ARCH)
else
static:
	@echo "make static: ARCH is x86_64 or aarch64, not $(ARCH)" >&2; exit 2
endif

# The build root, made or brought up to date with the sets of both static
# builds before either starts: it gates the release, so it never yields
# (BACKGROUND); the builds in it do.
build-root: deps
	scripts/build-root.sh "build static aarch64" true

static-x86_64: build-root
	$(BACKGROUND) scripts/build-root.sh "build static" \
	  scripts/build-static.sh x86_64 $(STATIC_BUILD_DIR)

static-aarch64: build-root
	$(BACKGROUND) scripts/build-root.sh "build static aarch64" \
	  scripts/build-static.sh aarch64 $(AARCH64_STATIC_BUILD_DIR)

# The default build's end-to-end suite against the static binary, with the
# tests in an empty root that only a static binary can pass; and against the
# aarch64 one, each run of it under qemu-aarch64-static (the test presets
# name the binaries).
test-static: build static-x86_64
	$(SERIAL) cmake --workflow --preset test-static

test-aarch64: build static-aarch64
	$(SERIAL) cmake --workflow --preset test-aarch64

# dist/: the tarballs, the package and dpkg's .buildinfo of it, the image,
# the build record and SBOM of the static binaries, and their sums
# (scripts/release.sh, run in the build root, whose tools make every file
# but the package), then checked (tests/release/check_release.sh). Only
# from a tree without uncommitted changes.
release: release-tree static-x86_64 static-aarch64 release-deb
	$(BACKGROUND) scripts/build-root.sh "build aarch64 image" scripts/release.sh \
	  $(STATIC_BUILD_DIR)/grouppost $(AARCH64_STATIC_BUILD_DIR)/grouppost $(RELEASE_DEB) dist
	tests/release/check_release.sh dist $(STATIC_BUILD_DIR) \
	  $(AARCH64_STATIC_BUILD_DIR) $(BUILD_ROOT)

# The release's package, built on the host while the build root makes the
# static binaries: on Debian 12, so that it installs on 12 and 13 alike
# (the root's would need 13's C library). As `make deb` builds it, without
# running its unit tests again (make check-deb and make test run them).
release-deb: deps release-tree
	DEB_BUILD_OPTIONS=nocheck $(BACKGROUND) scripts/build-deb.sh $(RELEASE_DIR)/deb

# dist/grouppost-VERSION-oci.tar alone: the Containerfile built by the build
# root's buildah for linux/amd64 and linux/arm64 into one manifest list
# (scripts/build-image.sh). podman load -i, docker load -i, skopeo copy
# oci-archive:...
image: static-x86_64 static-aarch64
	scripts/build-root.sh image scripts/build-image.sh $(STATIC_BUILD_DIR)/grouppost \
	  $(AARCH64_STATIC_BUILD_DIR)/grouppost $(IMAGE)

# The released image: its layout, the amd64 image under podman (runc) and
# the arm64 image's root under qemu, each posting to loopback servers: as
# root (CI).
test-image: build release
	GROUPPOST_IMAGE=$(abspath $(IMAGE)) $(SERIAL) ctest --preset image

# The release built once more by reprotest, from a clone of HEAD, with
# everything varied that the build allows, and compared with this tree's own
# by diffoscope (scripts/check-reproducible.sh).
check-reproducible: release
	$(BACKGROUND) scripts/check-reproducible.sh dist

# Refuses before anything is built; scripts/release.sh checks again.
release-tree:
	@test -z "$$(git status --porcelain)" || { git status --short; \
	  echo "release: the tree has uncommitted changes; commit or stash them first" >&2; \
	  exit 1; }

# Both builds beside the curl command line, and the static one beside a
# bare static OpenSSL client doing the same post (bench/bare_post.c, built in
# the build root); writes bench/RESULTS.md.
BARE_POST := build-static/bare/bare_post
bench: build static-x86_64
	scripts/build-root.sh "build static" bench/build-bare.sh $(BARE_POST)
	bench/run.sh $(BUILD_DIR) $(STATIC_BUILD_DIR) $(BARE_POST)

# The checks whose tools are newer on Debian 13 than on 12: the fresh
# Debian 13 root runs them side by side (-j).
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
fresh-roots: deps
	$(MAKE) --no-print-directory -j2 --output-sync=target BACKGROUND='$(BACKGROUND)' \
	  fresh-root-trixie fresh-root-bookworm

fresh-root-trixie:
	scripts/fresh-root.sh trixie deb822 demo test \
	  "-j4 --output-sync=target tool-checks FUZZ_SECONDS=2"

fresh-root-bookworm:
	$(BACKGROUND) scripts/fresh-root.sh bookworm classic demo

# Every check of CI but the last `make test`, side by side where they
# share nothing, each thing built once (the release twice, to compare): the
# fresh roots, which take longest, first, then the release and its rebuild
# by reprotest, whose static builds share the build root, and the builds
# the tests run.
# .ci/run runs it with -j. The test runs of the host take turns (SERIAL)
# and, with the Debian 13 root, have the processor first: their time limits
# are real, and a run under valgrind or qemu is slow enough alone.
# Everything else yields to them (BACKGROUND).
ci: BACKGROUND = nice -n 10
ci: SERIAL = flock $(BUILD_DIR)/.test-runs.lock
ci: fresh-roots release build build-sanitize lint check-release-deb \
  test-image check-reproducible test-static test-aarch64 sanitize \
  valgrind fuzz

# Every preset's folder is build or build-*.
clean:
	rm -rf build build-* $(RELEASE_DIR) dist
