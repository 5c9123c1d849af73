# The packaging-metadata note (.note.package, owner FDO) of the static
# binary: one JSON object that `readelf -n`, systemd-coredump and scanners
# read to name the program and its version without running it.
#   type          "generic": the binary is the project's own, shipped in the
#                 release tarballs and the image, not a distribution's package
#   architecture  Debian's name for the target (amd64, arm64)
#   os, osVersion the release that built it (ID and VERSION_ID of
#                 os-release), whose libraries are linked in, and osCpe its
#                 CPE (CPE_NAME, or for Debian, which has none there,
#                 NVD's name for it)
# The note changes only with the version and the release that builds, so
# the binary stays reproducible. GNU ld 2.39 or newer (--package-metadata).
function(grouppost_add_package_note target)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(arch amd64)
  elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(arch arm64)
  else()
    set(arch ${CMAKE_SYSTEM_PROCESSOR})
  endif()
  cmake_host_system_information(RESULT os_release
    QUERY DISTRIB_ID DISTRIB_VERSION_ID DISTRIB_CPE_NAME)
  # Named as the note's keys, so that one loop writes those that are known.
  list(GET os_release 0 os)
  list(GET os_release 1 osVersion)
  list(GET os_release 2 osCpe)
  if(osCpe STREQUAL "" AND os STREQUAL "debian" AND NOT osVersion STREQUAL "")
    set(osCpe "cpe:/o:debian:debian_linux:${osVersion}")
  endif()

  set(note "{\"type\":\"generic\",\"name\":\"grouppost\"")
  string(APPEND note ",\"version\":\"${PROJECT_VERSION}\",\"architecture\":\"${arch}\"")
  foreach(key IN ITEMS os osVersion osCpe)
    if(NOT ${key} STREQUAL "")
      string(APPEND note ",\"${key}\":\"${${key}}\"")
    endif()
  endforeach()
  string(APPEND note "}")
  # -Xlinker, not -Wl: the JSON holds commas, where -Wl would split it.
  # SHELL: keeps the pair together; the single quotes keep the JSON's own.
  target_link_options(${target} PRIVATE "SHELL:-Xlinker '--package-metadata=${note}'")
endfunction()
