# Writes the source of corvanthel::app::buildNumber() to OUTPUT: NUMBER when the build was
# given one, else the number of commits of the source tree at SOURCE_DIR, else nothing (a
# tree without its history). Run as a script at every build, so that a new commit shows in
# About without configuring again; the file is rewritten, and its dependents rebuilt, only
# when the number changed.
#   cmake -DOUTPUT=... -DSOURCE_DIR=... [-DNUMBER=...] -P BuildNumber.cmake

if(NOT DEFINED NUMBER OR NUMBER STREQUAL "")
  set(NUMBER "")
  find_program(GIT_PROGRAM git)
  if(GIT_PROGRAM AND EXISTS ${SOURCE_DIR}/.git)
    execute_process(COMMAND ${GIT_PROGRAM} -C ${SOURCE_DIR} rev-list --count HEAD
      OUTPUT_VARIABLE counted OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
      RESULT_VARIABLE status)
    if(status EQUAL 0 AND counted MATCHES "^[0-9]+$")
      set(NUMBER ${counted})
    endif()
  endif()
endif()
# The number lands in a string literal: only a plain version-like text is taken.
if(NOT NUMBER MATCHES "^[A-Za-z0-9.+~_-]*$")
  message(FATAL_ERROR "The build number '${NUMBER}' may hold only letters, digits and . + ~ _ -")
endif()

file(CONFIGURE OUTPUT ${OUTPUT} CONTENT [=[
// Written by cmake/BuildNumber.cmake at every build; not kept in the source tree.
#include "corvanthel/app/BuildNumber.h"

namespace corvanthel::app {

const char* buildNumber() { return "@NUMBER@"; }

}  // namespace corvanthel::app
]=] @ONLY)
