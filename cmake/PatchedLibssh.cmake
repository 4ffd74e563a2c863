# The libssh the SSH engine links: Debian's libssh 0.10.6 with the read size of
# scripts/libssh/read-size.patch, built by scripts/install-deps.sh into its own folder.
# The system's libssh is never linked: a process holds one libssh, this one, found
# through the run path the build writes into every program that links the engine.

set(CORVANTHEL_LIBSSH_PREFIX /opt/corvanthel-libssh CACHE PATH
  "Folder of the patched libssh that scripts/install-deps.sh builds")

set(_libssh_recipe ${CMAKE_SOURCE_DIR}/scripts/libssh)
# The key the build script writes into its stamp: the pins, the patch and the recipe.
# Reading them here also re-runs the configuration when one of them changes.
set(_libssh_text "")
foreach(part source.pins read-size.patch build.sh)
  file(READ ${_libssh_recipe}/${part} _libssh_part)
  string(APPEND _libssh_text "${_libssh_part}")
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_libssh_recipe}/${part})
endforeach()
string(SHA256 _libssh_key "${_libssh_text}")

set(_libssh_lib ${CORVANTHEL_LIBSSH_PREFIX}/lib/libssh.so.4)
set(_libssh_stamp ${CORVANTHEL_LIBSSH_PREFIX}/corvanthel-build)
set(_libssh_built "")
if(EXISTS ${_libssh_stamp})
  file(STRINGS ${_libssh_stamp} _libssh_built REGEX "^key=")
endif()
if(NOT EXISTS ${_libssh_lib} OR NOT EXISTS ${CORVANTHEL_LIBSSH_PREFIX}/include/libssh/libssh.h)
  message(FATAL_ERROR
    "The patched libssh is missing from ${CORVANTHEL_LIBSSH_PREFIX}. "
    "Build it with: sudo bash scripts/install-deps.sh (make run and make test do this).")
endif()
if(NOT _libssh_built STREQUAL "key=${_libssh_key}")
  message(FATAL_ERROR
    "The libssh in ${CORVANTHEL_LIBSSH_PREFIX} was built from other pins or another patch "
    "than scripts/libssh holds. Rebuild it with: sudo bash scripts/install-deps.sh")
endif()

add_library(corvanthel_libssh SHARED IMPORTED)
set_target_properties(corvanthel_libssh PROPERTIES
  IMPORTED_LOCATION ${_libssh_lib}
  IMPORTED_SONAME libssh.so.4
  INTERFACE_INCLUDE_DIRECTORIES ${CORVANTHEL_LIBSSH_PREFIX}/include)
