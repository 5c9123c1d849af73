# Entry points: `make demo`, `make test`, `make build`, `make install`,
# `make deb`, `make check-deb`. Each installs what is missing first
# (scripts/install-deps.sh).

BUILD_DIR ?= build
CLANG_BUILD_DIR ?= build-clang
BUILD_TYPE ?= RelWithDebInfo
PREFIX ?= /usr/local
FUZZ_BUILD_DIR ?= build-fuzz
SANITIZE_BUILD_DIR ?= build-sanitize
VALGRIND_BUILD_DIR ?= build-valgrind
FUZZ_SECONDS ?= 60
CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCMAKE_COMPILE_WARNING_AS_ERROR=ON

.PHONY: deps build build-clang test demo install deb check-deb fuzz sanitize valgrind clean

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=g++
	cmake --build $(BUILD_DIR)

# The code must also compile cleanly with Clang, which refuses some argument
# types that GCC lets through libcurl's variadic setopt.
build-clang: deps
	cmake -S . -B $(CLANG_BUILD_DIR) $(CMAKE_FLAGS) -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(CLANG_BUILD_DIR)

test: build build-clang
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j2 --timeout 120

demo: build
	scripts/demo.sh $(BUILD_DIR)

# The binary, grouppost(1) and the bash, zsh and fish completions.
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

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

clean:
	rm -rf $(BUILD_DIR) $(CLANG_BUILD_DIR) $(FUZZ_BUILD_DIR) \
	  $(SANITIZE_BUILD_DIR) $(VALGRIND_BUILD_DIR) dist
