# Builds for 64-bit Arm Linux on a Debian machine, with Debian's cross
# compilers (gcc-aarch64-linux-gnu, g++-aarch64-linux-gnu) and the arm64
# libraries installed through multiarch (dpkg --add-architecture arm64):
#   cmake -S . -B build-aarch64 --toolchain cmake/aarch64-linux-gnu.cmake
# Multiarch keeps the arm64 headers and libraries beside the machine's own,
# in /usr/include/aarch64-linux-gnu and /usr/lib/aarch64-linux-gnu, where
# the cross compilers already look; so there is no separate root to name.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# The cross compiler brings its own copy of glibc (libc6-dev-arm64-cross),
# which it links first; -B (start files) and -L (libc.a and the rest) put the
# multiarch one first, the same Debian release as the machine's own, with its
# fixes.
set(CMAKE_EXE_LINKER_FLAGS_INIT
  "-B/usr/lib/aarch64-linux-gnu/ -L/usr/lib/aarch64-linux-gnu")

# FindCURL asks pkg-config; the plain one would answer for the amd64 package.
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH
  "pkg-config that reads the arm64 packages' .pc files")

# Tools (scdoc) run here; libraries and headers are looked up for arm64 only,
# through the multiarch folders above.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
