# The fully static binary (GROUPPOST_STATIC): everything linked in, glibc
# too, each library as the archive that Debian's -dev package installs, so
# the binary carries every fix of the packages installed where it is built
# (the build root). Debian's archives are position-independent, so the
# binary is a static PIE that needs no loader and no shared object of the
# machine.
include(${CMAKE_CURRENT_LIST_DIR}/package_note.cmake)

# CURL::libcurl, OpenSSL::SSL and OpenSSL::Crypto and grouppost_idn2, as
# Debian's archives.
function(grouppost_import_static_archives)
  # libcurl4-openssl-dev's libcurl.a and headers (in the multiarch include
  # folder), and what Debian built that libcurl with that has an archive.
  find_library(GROUPPOST_CURL_ARCHIVE libcurl.a REQUIRED)
  find_path(GROUPPOST_CURL_INCLUDE_DIR curl/curl.h REQUIRED)
  # In link order: each archive after those that call into it.
  set(archives
    nghttp2 nghttp3 ssh2 psl idn2 unistring brotlidec brotlicommon zstd z
    cares)
  set(found "")
  foreach(name IN LISTS archives)
    string(TOUPPER ${name} upper)
    find_library(GROUPPOST_${upper}_ARCHIVE lib${name}.a REQUIRED)
    list(APPEND found ${GROUPPOST_${upper}_ARCHIVE})
  endforeach()
  # IDNA, for host names beyond ASCII: ours and libcurl's.
  add_library(grouppost_idn2 INTERFACE)
  target_link_libraries(grouppost_idn2 INTERFACE
    ${GROUPPOST_IDN2_ARCHIVE} ${GROUPPOST_UNISTRING_ARCHIVE})
  set(OPENSSL_USE_STATIC_LIBS TRUE)
  find_package(OpenSSL REQUIRED)
  find_package(Threads REQUIRED)
  add_library(CURL::libcurl STATIC IMPORTED)
  # OpenSSL last but libc: libssh2 and libcurl call it, and it calls zlib
  # and zstd only through the stubs of no_compression.cpp.
  set_target_properties(CURL::libcurl PROPERTIES
    IMPORTED_LOCATION ${GROUPPOST_CURL_ARCHIVE}
    INTERFACE_INCLUDE_DIRECTORIES ${GROUPPOST_CURL_INCLUDE_DIR}
    INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
    INTERFACE_LINK_LIBRARIES
      "${found};OpenSSL::SSL;OpenSSL::Crypto;Threads::Threads")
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
# glibc's name service, records the package of every archive linked, and
# gives it its package note.
function(grouppost_link_static target)
  # -static-pie: no interpreter and no NEEDED entry; the binary relocates
  # itself at start, packed relocations included (glibc's static-pie
  # start-up reads DT_RELR). Full RELRO and a stack that is not executable,
  # whatever an archive member's notes say. The link map is what the checks
  # below read.
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  target_link_options(${target} PRIVATE -static-pie
    -Wl,-z,relro,-z,now -Wl,-z,noexecstack -Wl,-Map=${map})
  # Names are resolved by c-ares alone. glibc's own lookups go through the
  # name-service switch, which in a static binary loads the machine's NSS
  # modules, built against another glibc. libcurl's resolver thread calls
  # getaddrinfo: that call is answered by c-ares (cares_getaddrinfo.cpp).
  # OpenSSL's socket BIOs, c-ares's service lookups (which the look-up never
  # asks for: it passes ports as numeric services) and libcurl's .netrc
  # lookup of the home folder call more of them, though never in a run;
  # Debian's archives are not built with a section per function, so
  # --gc-sections cannot drop those callers. Each call is wrapped instead and answered by a stub that fails
  # (no_name_service.cpp), so glibc's versions are never linked; the build
  # fails if one of them is linked all the same.
  grouppost_answer_with_stubs(${target} src/static_link/cares_getaddrinfo.cpp
    getaddrinfo freeaddrinfo)
  grouppost_answer_with_stubs(${target} src/static_link/no_name_service.cpp
    getnameinfo gethostbyname getservbyname getservbyname_r getservbyport_r
    getpwuid_r)
  # Debian's OpenSSL reaches for zlib and zstd at start and exit; it is
  # answered as an OpenSSL built without them (no_compression.cpp).
  grouppost_answer_with_stubs(${target} src/static_link/no_compression.cpp
    COMP_zlib COMP_zlib_oneshot BIO_f_zlib ossl_comp_zlib_cleanup
    COMP_zstd COMP_zstd_oneshot BIO_f_zstd ossl_comp_zstd_cleanup)
  # Debian's libcurl is built with GSSAPI, LDAP and RTMP, whose libraries
  # have no archive in Debian or would bring GnuTLS along; grouppost reaches
  # none of them (http and https only, no Negotiate). Their functions are
  # answered as those libraries would answer when they cannot do the job.
  target_sources(${target} PRIVATE
    ${PROJECT_SOURCE_DIR}/src/static_link/no_gssapi.cpp
    ${PROJECT_SOURCE_DIR}/src/static_link/no_ldap.cpp
    ${PROJECT_SOURCE_DIR}/src/static_link/no_rtmp.cpp)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DBINARY=$<TARGET_FILE:${target}> -DNM=${CMAKE_NM}
      -DMAP=${map} -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_no_name_service.cmake
    COMMAND ${CMAKE_COMMAND} -DMAP=${map} -DBUILD_DIR=${CMAKE_BINARY_DIR}
      -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/${target}.linked
      -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/linked_packages.cmake
    VERBATIM)
  # The static binary names itself to scanners.
  grouppost_add_package_note(${target})
endfunction()
