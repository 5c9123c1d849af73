# Fails when the static binary BINARY holds glibc's host lookups or the
# name-service switch behind them (its internals are named __nss_*), or
# when its getaddrinfo is not the one answered by c-ares
# (src/static_link/cares_getaddrinfo.cpp). MAP, the link map, shows what
# pulled glibc's in.
# NM, the nm that reads BINARY's machine, defaults to nm.
# Usage: cmake -DBINARY=path -DMAP=path [-DNM=path] -P check_no_name_service.cmake
set(lookups
  getaddrinfo getnameinfo
  gethostbyname gethostbyname_r gethostbyname2 gethostbyname2_r
  gethostbyaddr gethostbyaddr_r gethostent gethostent_r)
if(NOT NM)
  set(NM nm)
endif()
execute_process(COMMAND ${NM} --defined-only ${BINARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm could not read ${BINARY}")
endif()
foreach(resolver IN ITEMS __wrap_getaddrinfo ares_getaddrinfo)
  if(NOT symbols MATCHES "[ \n][Tt] ${resolver}\n")
    message(FATAL_ERROR "the static binary holds no ${resolver}: its host "
      "lookups must be answered by c-ares (cares_getaddrinfo.cpp, wrapped "
      "in by cmake/static.cmake)")
  endif()
endforeach()
set(linked "")
foreach(lookup IN LISTS lookups)
  if(symbols MATCHES "[ \n][TtWi] ${lookup}\n")
    list(APPEND linked ${lookup})
  endif()
endforeach()
if(symbols MATCHES "[ \n][TtWi] (__nss_[a-z0-9_]+)\n")
  list(APPEND linked "${CMAKE_MATCH_1} (the name-service switch)")
endif()
if(linked)
  file(READ ${MAP} map)
  string(REGEX MATCHALL
    "[^\n]*libc\\.a\\((getaddrinfo|getnameinfo|gethstby[a-z0-9_]*|getpwuid_r|nsswitch)\\.o\\)\n[^\n]*\n"
    why "${map}")
  string(JOIN "" why ${why})
  message(FATAL_ERROR "the static binary links glibc's name service: "
    "${linked}. It must resolve names through c-ares alone. "
    "From the link map:\n${why}")
endif()
