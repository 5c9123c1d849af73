# Writes OUTPUT, what the static binary was linked from, as the link map MAP
# names it: each archive that a member was taken from and each object
# loaded, outside BUILD_DIR, one line each, sorted:
#   FILE MD5 PACKAGE ARCHITECTURE VERSION SOURCE SOURCE_VERSION
# with the Debian package that installed FILE and its version at the time
# of the link ("-" for each of the five when no package did). The build
# record (scripts/make-record.sh) copies these lines, and the release
# check fails when the package installed now is another version than the
# one linked, or when no package installed a file.
# Usage: cmake -DMAP=path -DBUILD_DIR=path -DOUTPUT=path -P linked_packages.cmake
find_program(DPKG_QUERY dpkg-query REQUIRED)
file(STRINGS ${MAP} lines REGEX "^(/[^ ()]+\\.a\\(|LOAD /[^ ]+\\.o$)")
set(files "")
foreach(line IN LISTS lines)
  if(line MATCHES "^(/[^ ()]+\\.a)\\(")
    set(file ${CMAKE_MATCH_1})
  elseif(line MATCHES "^LOAD (/[^ ]+\\.o)$")
    set(file ${CMAKE_MATCH_1})
  else()
    continue()
  endif()
  cmake_path(NORMAL_PATH file)
  cmake_path(IS_PREFIX BUILD_DIR ${file} NORMALIZE inside)
  if(NOT inside)
    list(APPEND files ${file})
  endif()
endforeach()
list(REMOVE_DUPLICATES files)

set(records "")
foreach(file IN LISTS files)
  # The file a link leads to first, as dpkg knows the file by the path it
  # installed (/usr/lib/..., where /lib is a link to usr/lib).
  file(REAL_PATH ${file} real)
  file(MD5 ${real} md5)
  set(owner "")
  foreach(path IN ITEMS ${real} ${file})
    execute_process(COMMAND ${DPKG_QUERY} -S -- ${path}
      OUTPUT_VARIABLE found ERROR_QUIET RESULT_VARIABLE status)
    # "PACKAGE[:ARCH][, OTHER...]: PATH": the first package is the one
    # whose file it is.
    if(status EQUAL 0 AND found MATCHES "^([^,:]+(:[a-z0-9]+)?)[,:]")
      set(owner ${CMAKE_MATCH_1})
      break()
    endif()
  endforeach()
  set(described "- - - - -")
  if(owner)
    execute_process(COMMAND ${DPKG_QUERY} -W
      "-f=\${Package} \${Architecture} \${Version} \${source:Package} \${source:Version}\\n"
      -- ${owner}
      OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-query cannot describe ${owner}, which installed ${real}")
    endif()
    string(REGEX REPLACE "\n.*" "" described "${described}")
  endif()
  list(APPEND records "${real} ${md5} ${described}")
endforeach()
list(SORT records)
list(JOIN records "\n" text)
file(WRITE ${OUTPUT}.part "${text}\n")
file(RENAME ${OUTPUT}.part ${OUTPUT})
