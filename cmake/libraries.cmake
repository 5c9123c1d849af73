# The libraries the core links: CURL::libcurl, OpenSSL::SSL and
# OpenSSL::Crypto and grouppost_idn2: Debian's shared ones, or for the
# static binary the archives (cmake/static.cmake). And grouppost_seccomp,
# which only the filter generator and the tests' stand-in for a kernel
# without Landlock link.
if(GROUPPOST_STATIC)
  grouppost_import_static_archives()
else()
  # Older libcurl throws away an HTTP/2 answer sent before the request body
  # was read, which Apache and lighttpd send for redirects and errors.
  # scripts/lib.sh reads this line for the install script.
  set(curl_minimum 8.14)
  find_package(CURL REQUIRED)
  if(CURL_VERSION_STRING VERSION_LESS ${curl_minimum})
    message(FATAL_ERROR "grouppost needs libcurl ${curl_minimum} or newer; "
      "found ${CURL_VERSION_STRING}. On Debian 12 install libcurl4-openssl-dev "
      "from bookworm-backports (scripts/install-deps.sh does), on Debian 13 "
      "from its own archive.")
  endif()
  find_package(OpenSSL REQUIRED)  # its default trust store location
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(IDN2 REQUIRED IMPORTED_TARGET libidn2)
  add_library(grouppost_idn2 INTERFACE)
  target_link_libraries(grouppost_idn2 INTERFACE PkgConfig::IDN2)
endif()

# libseccomp-dev, at build time only: the filter generator builds the
# lock-down's program with it (cmake/compiled_filter.cmake). A cross build
# compiles the generator for the build machine, with its own libseccomp.
if(NOT CMAKE_CROSSCOMPILING)
  find_path(GROUPPOST_SECCOMP_INCLUDE_DIR seccomp.h REQUIRED)
  find_library(GROUPPOST_SECCOMP_LIBRARY seccomp REQUIRED)
  add_library(grouppost_seccomp INTERFACE)
  target_include_directories(grouppost_seccomp SYSTEM INTERFACE
    ${GROUPPOST_SECCOMP_INCLUDE_DIR})
  target_link_libraries(grouppost_seccomp INTERFACE ${GROUPPOST_SECCOMP_LIBRARY})
endif()
