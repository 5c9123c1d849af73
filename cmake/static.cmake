# The fully static binary (GROUPPOST_STATIC_CURL_DIR): everything linked in,
# glibc too. Debian's libssl.a, libcrypto.a, libnghttp2.a, libcares.a,
# libidn2.a and libunistring.a are position-independent, and so is the
# libcurl built here, so the binary is a static PIE that needs no loader and
# no shared object of the machine.
include(${CMAKE_CURRENT_LIST_DIR}/package_note.cmake)

# CURL::libcurl, OpenSSL::SSL and OpenSSL::Crypto and grouppost_idn2, as the
# archives of GROUPPOST_STATIC_CURL_DIR and of Debian's packages;
# GROUPPOST_SECCOMP_LIBRARY, libseccomp.a.
function(grouppost_import_static_archives)
  # Not find_library: its cached answer would outlive a new prefix (the
  # prefix changes with the version and the recipe).
  set(curl_archive ${GROUPPOST_STATIC_CURL_DIR}/lib/libcurl.a)
  if(NOT EXISTS ${curl_archive})
    message(FATAL_ERROR "no ${curl_archive}: run scripts/build-static-curl.sh")
  endif()
  find_library(GROUPPOST_NGHTTP2_ARCHIVE libnghttp2.a REQUIRED)
  find_library(GROUPPOST_CARES_ARCHIVE libcares.a REQUIRED)
  # IDNA, for host names beyond ASCII: ours and libcurl's.
  find_library(GROUPPOST_IDN2_ARCHIVE libidn2.a REQUIRED)
  find_library(GROUPPOST_UNISTRING_ARCHIVE libunistring.a REQUIRED)
  add_library(grouppost_idn2 INTERFACE)
  target_link_libraries(grouppost_idn2 INTERFACE
    ${GROUPPOST_IDN2_ARCHIVE} ${GROUPPOST_UNISTRING_ARCHIVE})
  find_library(GROUPPOST_SECCOMP_LIBRARY libseccomp.a REQUIRED)
  set(OPENSSL_USE_STATIC_LIBS TRUE)
  find_package(OpenSSL REQUIRED)
  find_package(Threads REQUIRED)
  add_library(CURL::libcurl STATIC IMPORTED)
  set_target_properties(CURL::libcurl PROPERTIES
    IMPORTED_LOCATION ${curl_archive}
    INTERFACE_INCLUDE_DIRECTORIES ${GROUPPOST_STATIC_CURL_DIR}/include
    INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
    INTERFACE_LINK_LIBRARIES
      "${GROUPPOST_NGHTTP2_ARCHIVE};${GROUPPOST_CARES_ARCHIVE};grouppost_idn2;OpenSSL::SSL;OpenSSL::Crypto;Threads::Threads")
endfunction()

# Adds source, a path in the tree, to target and wraps each symbol after it
# (ld --wrap): every call of the symbol goes to the source's __wrap_<symbol>.
function(grouppost_answer_with_stubs target source)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/${source})
  foreach(symbol IN LISTS ARGN)
    target_link_options(${target} PRIVATE -Wl,--wrap=${symbol})
  endforeach()
endfunction()

# Links target, the program, as the static PIE, checks that it holds none of
# glibc's name service, and gives it its package note.
function(grouppost_link_static target)
  # -static-pie: no interpreter and no NEEDED entry; the binary relocates
  # itself at start, packed relocations included (glibc 2.36's static-pie
  # start-up reads DT_RELR). Full RELRO and a stack that is not executable,
  # whatever an archive member's notes say. The link map is what the
  # name-service check below reads.
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  target_link_options(${target} PRIVATE -static-pie
    -Wl,-z,relro,-z,now -Wl,-z,noexecstack -Wl,-Map=${map})
  # Names are resolved by c-ares alone. glibc's own lookups go through the
  # name-service switch, which in a static binary loads the machine's NSS
  # modules, built against another glibc. OpenSSL's socket BIOs and c-ares's
  # service lookups still call some of them; Debian's archives are not built
  # with a section per function, so --gc-sections cannot drop those callers.
  # Each call is wrapped instead and answered by a stub that fails
  # (no_name_service.cpp), so glibc's versions are never linked; the build
  # fails if one of them is linked all the same.
  grouppost_answer_with_stubs(${target} src/delivery/http/no_name_service.cpp
    getaddrinfo freeaddrinfo getnameinfo gethostbyname
    getservbyname getservbyname_r getservbyport_r)
  # Debian's OpenSSL reaches for zlib and zstd at start and exit; it is
  # answered as an OpenSSL built without them (no_compression.cpp).
  grouppost_answer_with_stubs(${target} src/delivery/http/no_compression.cpp
    COMP_zlib COMP_zlib_oneshot BIO_f_zlib ossl_comp_zlib_cleanup
    COMP_zstd COMP_zstd_oneshot BIO_f_zstd ossl_comp_zstd_cleanup)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DBINARY=$<TARGET_FILE:${target}> -DNM=${CMAKE_NM}
      -DMAP=${map} -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_no_name_service.cmake
    VERBATIM)
  # The static binary names itself to scanners.
  grouppost_add_package_note(${target})
endfunction()
