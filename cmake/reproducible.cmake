# The same commit builds the same bytes wherever it is checked out: no path
# of the checkout in the objects (__FILE__, debug information, and so the
# build ID), and archives without dates, owners or modes.
# grouppost_reproducible carries the compile options to what goes into the
# binary; the archive rules hold for every archive of the build.
add_library(grouppost_reproducible INTERFACE)
target_compile_options(grouppost_reproducible INTERFACE
  -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> Dqc <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> Dq <TARGET> <LINK_FLAGS> <OBJECTS>")
set(CMAKE_CXX_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
