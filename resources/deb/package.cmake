# The Debian package of all three programs: `cpack -G DEB` in the build folder (scripts/package
# makes a release build and runs it). Its files are whatever `cmake --install` places, under /usr.
# The maintainer is the project; the address is given where the package is made:
# -DKESTREL_MAINTAINER_EMAIL=ADDRESS, or $KESTREL_MAINTAINER_EMAIL when the build folder is set up
# (scripts/package passes it on each time).
if(DEFINED ENV{KESTREL_MAINTAINER_EMAIL})
  set(maintainer_email_default "$ENV{KESTREL_MAINTAINER_EMAIL}")
else()
  set(maintainer_email_default "maintainers@kestrel.example.org")
endif()
set(KESTREL_MAINTAINER_EMAIL "${maintainer_email_default}"
    CACHE STRING "Address in the Maintainer field of the Debian package")
# Nothing but a plain address: the field must stay a valid contact for dpkg and lintian.
if(NOT KESTREL_MAINTAINER_EMAIL MATCHES "^[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$")
  message(FATAL_ERROR "KESTREL_MAINTAINER_EMAIL is not a mail address: "
                      "\"${KESTREL_MAINTAINER_EMAIL}\"")
endif()
set(KESTREL_PACKAGE_MAINTAINER "Kestrel maintainers <${KESTREL_MAINTAINER_EMAIL}>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KESTREL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "multi-room audio and video chat: client and room server")
set(CPACK_PACKAGE_DESCRIPTION
    "Kestrel is a desktop client for multi-room audio and video chat rooms with a
Simplified Chinese interface: text chat with whispers, colours and canned
actions, a roster with hosts and managers, voice and video with one voice
floor per room, a shared whiteboard with Chinese chess, and file sharing.
.
The package also holds kestrel-cli, a console client for terminals and
scripts, and kestrel-server, a room server with a systemd service that is
installed disabled.")
# Libraries the programs link come from dpkg-shlibdeps; these are loaded at run time instead:
# the SQLite driver of the server's store, the SVG and image format plugins, the GStreamer
# elements behind the camera, and a font with the Chinese characters of the interface.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "adduser, libqt6sql6-sqlite, libqt6svg6, qt6-image-formats-plugins, \
gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, fonts-wqy-microhei")
# Qt's own dialogs in Chinese; xdg-open opens received documents; a sound server for voice.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, xdg-utils, pulseaudio | pipewire-pulse")

# Maintainer scripts: the server's system account and data folder, the unit's state.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/prerm
    ${CMAKE_CURRENT_LIST_DIR}/postrm ${CMAKE_CURRENT_LIST_DIR}/conffiles)

# Every Debian package carries its copyright and changelog.
string(TIMESTAMP KESTREL_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/deb/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/deb/changelog.gz
  COMMAND gzip -9nkf changelog
  DEPENDS ${CMAKE_BINARY_DIR}/deb/changelog
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/deb
  VERBATIM)
add_custom_target(kestrel_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/deb/changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_BINARY_DIR}/deb/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kestrel)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kestrel)

include(CPack)
