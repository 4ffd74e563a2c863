# The libssh the SSH engine links: the build of scripts/libssh (Debian's current libssh
# with read-size.patch) when scripts/install-deps.sh could make it, otherwise Debian's own
# libssh (libssh-dev). Either way it is the one libssh of every process: the patched one
# is found through the run path the build writes into every program that links the engine.
# corvanthel_libssh is the target to link; CORVANTHEL_LIBSSH_LIBRARY names the file chosen.

set(CORVANTHEL_LIBSSH_PREFIX /opt/corvanthel-libssh CACHE PATH
  "Folder of the patched libssh that scripts/install-deps.sh builds")
# The Debian package links Debian's libssh: a package cannot depend on a folder in /opt.
option(CORVANTHEL_PATCHED_LIBSSH "Link the patched libssh when it is built" ON)

set(_libssh_recipe ${CMAKE_SOURCE_DIR}/scripts/libssh)
# A change of the recipe, or of the installed libssh-4 package, re-runs the choice.
foreach(part source.pins read-size.patch build.sh)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_libssh_recipe}/${part})
endforeach()
if(EXISTS /var/lib/dpkg/status)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS /var/lib/dpkg/status)
endif()

# The build script alone knows whether the folder holds the build of the current libssh.
set(_libssh_lib ${CORVANTHEL_LIBSSH_PREFIX}/lib/libssh.so.4)
execute_process(
  COMMAND bash ${_libssh_recipe}/build.sh --current ${CORVANTHEL_LIBSSH_PREFIX}
  RESULT_VARIABLE _libssh_current OUTPUT_QUIET ERROR_QUIET)

set(_libssh_runpath "")
if(CORVANTHEL_PATCHED_LIBSSH AND _libssh_current EQUAL 0 AND EXISTS ${_libssh_lib}
   AND EXISTS ${CORVANTHEL_LIBSSH_PREFIX}/include/libssh/libssh.h)
  message(STATUS "libssh: the patched build in ${CORVANTHEL_LIBSSH_PREFIX}")
  add_library(corvanthel_libssh SHARED IMPORTED)
  set_target_properties(corvanthel_libssh PROPERTIES
    IMPORTED_LOCATION ${_libssh_lib}
    IMPORTED_SONAME libssh.so.4
    INTERFACE_INCLUDE_DIRECTORIES ${CORVANTHEL_LIBSSH_PREFIX}/include)
  set(_libssh_chosen ${_libssh_lib})
  set(_libssh_runpath ${CORVANTHEL_LIBSSH_PREFIX}/lib)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBSSH REQUIRED IMPORTED_TARGET libssh)
  if(NOT CORVANTHEL_PATCHED_LIBSSH)
    message(STATUS "libssh: the stock libssh ${LIBSSH_VERSION} is used, as asked "
      "(CORVANTHEL_PATCHED_LIBSSH=OFF)")
  elseif(EXISTS ${CORVANTHEL_LIBSSH_PREFIX}/lib)
    message(STATUS "libssh: the build in ${CORVANTHEL_LIBSSH_PREFIX} is not the one of Debian's "
      "current libssh (sudo bash scripts/install-deps.sh replaces it); the stock libssh "
      "${LIBSSH_VERSION} is used, reading 4 KiB at a time")
  else()
    message(STATUS "libssh: the stock libssh ${LIBSSH_VERSION} is used, reading 4 KiB at a time "
      "(no patched build of Debian's current libssh in ${CORVANTHEL_LIBSSH_PREFIX})")
  endif()
  add_library(corvanthel_libssh INTERFACE IMPORTED)
  target_link_libraries(corvanthel_libssh INTERFACE PkgConfig::LIBSSH)
  list(FILTER LIBSSH_LINK_LIBRARIES INCLUDE REGEX "/libssh\\.so")
  set(_libssh_chosen ${LIBSSH_LINK_LIBRARIES})
endif()
set(CORVANTHEL_LIBSSH_LIBRARY ${_libssh_chosen} CACHE INTERNAL "The libssh the SSH engine links")
set(CORVANTHEL_LIBSSH_RUNPATH "${_libssh_runpath}" CACHE INTERNAL
  "Where an installed program finds the patched libssh; empty for Debian's")
