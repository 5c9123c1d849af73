# The lock-down's seccomp program, compiled when the program is built:
# the filter generator (src/lockdown/generate_filter.cpp, linked with
# libseccomp) runs on the build machine and writes compiled_filter.cpp for
# the target architecture, which the core compiles. The program itself
# links no libseccomp. A cross build compiles the generator with the build
# machine's own compiler (GROUPPOST_HOST_CXX) against its own libseccomp,
# which emits the program for the target.

# Adds compiled_filter.cpp for CMAKE_SYSTEM_PROCESSOR to target.
function(grouppost_add_compiled_filter target)
  set(source ${PROJECT_SOURCE_DIR}/src/lockdown/generate_filter.cpp)
  set(rules ${PROJECT_SOURCE_DIR}/src/lockdown/syscall_rules.h
    ${PROJECT_SOURCE_DIR}/src/lockdown/compiled_filter.h)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/compiled_filter.cpp)
  if(CMAKE_CROSSCOMPILING)
    find_program(GROUPPOST_HOST_CXX NAMES g++ c++ REQUIRED
      DOC "The build machine's C++ compiler, for the filter generator")
    set(generator ${CMAKE_CURRENT_BINARY_DIR}/generate_filter)
    add_custom_command(OUTPUT ${generator}
      COMMAND ${GROUPPOST_HOST_CXX} -std=c++20 -O1 -Wall -Wextra -Werror
        -I${PROJECT_SOURCE_DIR}/src ${source} -o ${generator} -lseccomp
      DEPENDS ${source} ${rules}
      COMMENT "Building the filter generator for the build machine"
      VERBATIM)
  else()
    add_executable(generate_filter ${source})
    target_include_directories(generate_filter PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(generate_filter PRIVATE grouppost_seccomp
      grouppost_warnings)
    set(generator generate_filter)
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND ${generator} ${CMAKE_SYSTEM_PROCESSOR} ${output}
    DEPENDS ${generator} ${rules}
    COMMENT "Compiling the seccomp filter for ${CMAKE_SYSTEM_PROCESSOR}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
