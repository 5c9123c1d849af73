# Entry points: `make demo` and `make test`; also `make build`, `lint`, `install`,
# `deb`, `check-deb`, `fuzz`, `sanitize`, `valgrind`, `static` (ARCH=aarch64
# too), `test-static`, `test-aarch64`, `release`, `image`, `test-image`,
# `check-reproducible` and `bench`. Each first installs the package sets it
# needs (DEPS, the sets of scripts/install-deps.sh), and no more.

PREFIX ?= /usr/local
RELEASE_DIR ?= build-release
DEB_DIR ?= dist
ARCH ?= $(shell uname -m)
VERSION := $(shell bash -c '. scripts/lib.sh && project_version')
# Where the static binaries are built (scripts/build-root.sh).
BUILD_ROOT := $(shell bash -c '. scripts/lib.sh && build_root_dir')
FUZZ_SECONDS ?= 60
# The configurations, their folders and their build type are
# CMakePresets.json's; a build type reaches the configure steps only when one
# is chosen here (make test BUILD_TYPE=Debug).
CONFIGURE_FLAGS = $(if $(BUILD_TYPE),-DCMAKE_BUILD_TYPE=$(BUILD_TYPE))
# The presets' folders, for the scripts and checks that are handed one.
BUILD_DIR := build
FUZZ_BUILD_DIR := build-fuzz
SANITIZE_BUILD_DIR := build-sanitize
VALGRIND_BUILD_DIR := build-valgrind
STATIC_BUILD_DIR := build-static/build
AARCH64_STATIC_BUILD_DIR := build-static-aarch64/build
IMAGE := dist/grouppost-$(VERSION)-oci.tar

.PHONY: deps configure build lint build-clang test demo install deb check-deb fuzz sanitize valgrind static static-x86_64 static-aarch64 test-static test-aarch64 release image test-image release-tree check-reproducible bench fresh-roots fresh-root-trixie fresh-root-bookworm clean

# A target's sets add to those of the target that asked for it and hold for
# what it builds on the way (make's target-specific variables), so that
# `make test` installs the test set before it configures, and `make release`
# everything its builds need at once.
DEPS = build
deps:
	@scripts/install-deps.sh $(DEPS)

test: DEPS += test
lint: DEPS += lint
deb: DEPS += deb
check-deb: DEPS += test deb
fuzz: DEPS += sanitize
sanitize: DEPS += test sanitize
valgrind: DEPS += test valgrind
static-x86_64 static-aarch64: DEPS += roots
test-static: DEPS += test roots
test-aarch64: DEPS += test roots qemu
image: DEPS += roots image
test-image: DEPS += test roots qemu image podman
release check-reproducible: DEPS += deb roots image
bench: DEPS += roots bench
fresh-roots: DEPS += roots

configure: deps
	cmake --preset default $(CONFIGURE_FLAGS)

build: configure
	cmake --build --preset default

# The code must also compile cleanly with Clang, which refuses some argument
# types that GCC lets through libcurl's variadic setopt.
build-clang: deps
	cmake --preset clang $(CONFIGURE_FLAGS)
	cmake --build --preset clang

test: build build-clang
	ctest --preset default

# clang-format, clang-tidy and shellcheck; clang-tidy reads the compile
# commands of $(BUILD_DIR), which configuring alone writes.
lint: configure
	scripts/lint.sh $(BUILD_DIR)

# Only the program and the local receiver it posts to: no test is built.
demo: configure
	cmake --build --preset default --target grouppost grouppost_receiver
	scripts/demo.sh $(BUILD_DIR)

# The binary (stripped), grouppost(1) and the bash, zsh and fish completions.
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX) --strip

# DEB_DIR/grouppost_VERSION_ARCH.deb (DEB_DIR: dist), built from a copy of
# the tree.
deb: deps
	scripts/build-deb.sh $(DEB_DIR)

# Builds the package, lints it, installs it, posts through it and purges it:
# as root, on a throwaway machine (CI).
check-deb: build
	tests/package/check_deb.sh $(BUILD_DIR)

# libFuzzer targets (Clang, ASan, UBSan), each run for FUZZ_SECONDS.
fuzz: deps
	scripts/fuzz.sh $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS)

# Every test, built with Clang under AddressSanitizer and UBSan.
sanitize: deps
	scripts/sanitize.sh $(SANITIZE_BUILD_DIR)

# The end-to-end tests with each run of grouppost under valgrind's memcheck.
valgrind: deps
	scripts/valgrind.sh $(VALGRIND_BUILD_DIR)

# One fully static binary that runs on any Linux of its machine: x86-64, or
# with ARCH=aarch64 64-bit Arm, cross-compiled (scripts/build-static.sh), in
# the Debian 13 build root (scripts/build-root.sh), as root. Only the binary
# is built: its tests are the default build's, run against it.
ifneq ($(filter x86_64 aarch64,$(ARCH)),)
static: static-$(ARCH)
else
static:
	@echo "make static: ARCH is x86_64 or aarch64, not $(ARCH)" >&2; exit 2
endif

static-x86_64: deps
	scripts/build-root.sh "build static" \
	  scripts/build-static.sh x86_64 $(STATIC_BUILD_DIR) $(CONFIGURE_FLAGS)

static-aarch64: deps
	scripts/build-root.sh "build static aarch64" \
	  scripts/build-static.sh aarch64 $(AARCH64_STATIC_BUILD_DIR) $(CONFIGURE_FLAGS)

# The end-to-end suite of the default build, run against the static binary,
# with the tests in an empty root that only a static binary can pass; the
# next `make test` configures them away again.
test-static: deps static-x86_64
	cmake --preset default $(CONFIGURE_FLAGS) \
	  -DGROUPPOST_STATIC_BINARY=$(abspath $(STATIC_BUILD_DIR)/grouppost)
	cmake --build --preset default
	ctest --preset default -L 'e2e|slow'

# The end-to-end suite of the default build against the aarch64 static
# binary, each run of it under qemu-aarch64-static.
test-aarch64: configure static-aarch64
	scripts/test-aarch64.sh $(BUILD_DIR) $(AARCH64_STATIC_BUILD_DIR)/grouppost

# dist/: the tarballs, the package, the image, the build record, the SBOM
# and their sums (scripts/release.sh), then checked
# (tests/release/check_release.sh). Only from a tree without uncommitted
# changes. The package is built as `make deb` builds it, without running its
# unit tests again (make check-deb and make test run them), and beside its
# .buildinfo and .changes, which hold the time and folder of the build, so
# only the .deb reaches dist/.
release: release-tree static-x86_64 static-aarch64
	DEB_BUILD_OPTIONS=nocheck scripts/build-deb.sh $(RELEASE_DIR)/deb
	BUILD_ROOT=$(BUILD_ROOT) scripts/release.sh $(STATIC_BUILD_DIR)/grouppost \
	  $(AARCH64_STATIC_BUILD_DIR)/grouppost \
	  $(RELEASE_DIR)/deb/grouppost_$(VERSION)_amd64.deb dist
	tests/release/check_release.sh dist $(STATIC_BUILD_DIR) \
	  $(AARCH64_STATIC_BUILD_DIR) $(BUILD_ROOT)

# dist/grouppost-VERSION-oci.tar alone (scripts/make-image.sh): podman load
# -i, docker load -i, skopeo copy oci-archive:...
image: static-x86_64 static-aarch64
	scripts/make-image.sh $(STATIC_BUILD_DIR)/grouppost \
	  $(AARCH64_STATIC_BUILD_DIR)/grouppost $(IMAGE) \
	  $(BUILD_ROOT)/etc/ssl/certs/ca-certificates.crt

# The image's layout, the amd64 image under podman (runc) and the arm64
# image's root under qemu, each posting to loopback servers: as root (CI).
# Like test-static, it registers its tests for this run only.
test-image: deps image
	cmake --preset default $(CONFIGURE_FLAGS) -DGROUPPOST_IMAGE=$(abspath $(IMAGE))
	cmake --build --preset default --target image_tests
	ctest --preset default -L image --timeout 300

# Builds the release from two fresh clones of HEAD and compares them byte for
# byte; the libcurl builds come from the cache, shared by both.
check-reproducible: deps
	scripts/check-reproducible.sh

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

# The new user's machines, as root (CI): make demo and make test in a
# Debian 13 root made from nothing with deb822 sources, then the checks whose
# tools are newer there (lint, fuzz, the package's lintian); make demo and
# make static in a Debian 12 one with a classic sources.list. The two roots
# share no cache, so they are made side by side; each one's output is shown
# whole when it ends.
fresh-roots: deps
	$(MAKE) --no-print-directory -j2 --output-sync=target fresh-root-trixie fresh-root-bookworm

fresh-root-trixie:
	scripts/fresh-root.sh trixie deb822 demo test lint "fuzz FUZZ_SECONDS=2" check-deb

fresh-root-bookworm:
	scripts/fresh-root.sh bookworm classic demo static

# Every preset's folder is build or build-*. The cached static libcurl
# stays: it lives outside the tree.
clean:
	rm -rf build build-* $(RELEASE_DIR) dist
