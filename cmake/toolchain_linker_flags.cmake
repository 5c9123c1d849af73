# Prints the linker flags that the toolchain file TOOLCHAIN gives every
# program it builds, so that a build outside CMake (libcurl's configure for
# the static binary) links the same way:
#   cmake -DTOOLCHAIN=cmake/aarch64-linux-gnu.cmake -P cmake/toolchain_linker_flags.cmake
include(${TOOLCHAIN})
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${CMAKE_EXE_LINKER_FLAGS_INIT}")
