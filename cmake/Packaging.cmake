# The Debian package of the installed tree (`make deb`, scripts/build-deb.sh): CPack's DEB
# generator over the install rules, its run-time dependencies computed by dpkg-shlibdeps
# from the libraries the program links.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvanthel)
set(CPACK_PACKAGE_VENDOR Corvanthel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Corvanthel <packages@corvanthel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "encrypted vault of remote machines, with terminals and file transfers")
# CPack puts the summary above this, as the package's synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[Corvanthel keeps an encrypted local vault of remote machines and the
credentials that reach them, and works on those machines from it: terminals
over SSH, Telnet or a local shell, a two-pane file manager over SFTP, FTP,
FTPS and S3 with a transfer queue, remote text editing, and port forwardings.]=])
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://corvanthel.example/)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the program loads at run time rather than links, which dpkg-shlibdeps cannot see:
# Qt's window-system plugins (X11's among them), and for the symbols of the sidebar rows a
# freedesktop icon theme with Qt's SVG icon engine.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, adwaita-icon-theme")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# The changelog's newest entry names the version the package carries.
file(STRINGS ${CMAKE_SOURCE_DIR}/share/debian/changelog _changelog_top LIMIT_COUNT 1)
if(NOT _changelog_top MATCHES "^corvanthel \\(${PROJECT_VERSION}\\) ")
  message(WARNING "share/debian/changelog does not start with version ${PROJECT_VERSION}: "
    "add an entry for it")
endif()

include(CPack)
