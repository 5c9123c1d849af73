# Entry points: `make demo` and `make test`; also `make build`, `lint`, `install`,
# `deb`, `check-deb`, `fuzz`, `sanitize`, `valgrind`, `static`, `test-static`
# and `bench`. Each installs what is missing first (scripts/install-deps.sh).

BUILD_DIR ?= build
CLANG_BUILD_DIR ?= build-clang
BUILD_TYPE ?= RelWithDebInfo
PREFIX ?= /usr/local
FUZZ_BUILD_DIR ?= build-fuzz
SANITIZE_BUILD_DIR ?= build-sanitize
VALGRIND_BUILD_DIR ?= build-valgrind
STATIC_DIR ?= build-static
FUZZ_SECONDS ?= 60
CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCMAKE_COMPILE_WARNING_AS_ERROR=ON

.PHONY: deps configure build lint build-clang test demo install deb check-deb fuzz sanitize valgrind static test-static bench clean

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=g++

build: configure
	cmake --build $(BUILD_DIR)

# The code must also compile cleanly with Clang, which refuses some argument
# types that GCC lets through libcurl's variadic setopt.
build-clang: deps
	cmake -S . -B $(CLANG_BUILD_DIR) $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(CLANG_BUILD_DIR)

test: build build-clang
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j2 --timeout 120

# clang-format, clang-tidy and shellcheck; clang-tidy reads the compile
# commands of $(BUILD_DIR), which configuring alone writes.
lint: configure
	scripts/lint.sh $(BUILD_DIR)

# Only the program and the local receiver it posts to: no test is built.
demo: configure
	cmake --build $(BUILD_DIR) --target grouppost grouppost_receiver
	scripts/demo.sh $(BUILD_DIR)

# The binary (stripped), grouppost(1) and the bash, zsh and fish completions.
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX) --strip

# dist/grouppost_VERSION_ARCH.deb, built from a copy of the tree.
deb: deps
	scripts/build-deb.sh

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

# One fully static binary (static-pie: glibc, the C++ runtime, libcurl,
# OpenSSL, nghttp2 and c-ares linked in) that runs on any x86-64 Linux.
# libcurl comes from Debian's source of the installed version, built once and
# cached outside the tree (scripts/build-static-curl.sh says where).
static: deps
	prefix=$$(scripts/build-static-curl.sh) && \
	  cmake -S . -B $(STATIC_DIR)/build $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=g++ \
	    -DGROUPPOST_STATIC_CURL_DIR="$$prefix"
	cmake --build $(STATIC_DIR)/build

# The end-to-end suite of the default build, run against the static binary.
test-static: build static
	GROUPPOST_BINARY=$(abspath $(STATIC_DIR)/build/grouppost) \
	  ctest --test-dir $(BUILD_DIR) --output-on-failure -j2 --timeout 120 -L 'e2e|slow'

# Both builds beside the curl command line; writes bench/RESULTS.md.
bench: build static
	bench/run.sh $(BUILD_DIR) $(STATIC_DIR)/build

# The cached static libcurl stays: it lives outside the tree.
clean:
	rm -rf $(BUILD_DIR) $(CLANG_BUILD_DIR) $(FUZZ_BUILD_DIR) \
	  $(SANITIZE_BUILD_DIR) $(VALGRIND_BUILD_DIR) $(STATIC_DIR)/build dist
