# Desktop integration files and the Debian package.

set(telvoro_maintainer "Telvoro developers <developers@telvoro.org>")

install(FILES resources/install/telvoro.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/icons/telvoro.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The machine's provider settings: a template with every key commented out, a conffile of the
# package (dpkg keeps the administrator's changes across upgrades). The same template stays in
# the data directory as the example that is read last.
install(FILES resources/install/provider.ini DESTINATION ${TELVORO_SYSCONFDIR})
install(FILES resources/install/provider.ini DESTINATION ${CMAKE_INSTALL_DATADIR}/telvoro)

# Debian's policy wants the copyright file, a compressed changelog (a native package's:
# changelog.gz) and compressed manual pages.
set(changelog "${CMAKE_BINARY_DIR}/changelog")
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${changelog}"
    "telvoro (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
    "  * Release ${PROJECT_VERSION}.\n\n"
    " -- ${telvoro_maintainer}  ${changelog_date}\n")
set(manpage "${CMAKE_BINARY_DIR}/telvoro.1")
configure_file(resources/install/telvoro.1 "${manpage}" @ONLY)
add_custom_command(OUTPUT "${changelog}.gz" "${manpage}.gz"
    COMMAND gzip -n -9 -f -k "${changelog}" "${manpage}"
    DEPENDS "${changelog}" "${manpage}" VERBATIM)
add_custom_target(telvoro_packagedocs ALL DEPENDS "${changelog}.gz" "${manpage}.gz")
install(FILES "${changelog}.gz" resources/install/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/telvoro)
install(FILES "${manpage}.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The package holds what a /usr build installs: the paths compiled into the program must be
# the ones the package puts its files at (tools/package.sh makes such a build).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/PackagePrefix.cmake")
set(CPACK_PACKAGE_NAME telvoro)
set(CPACK_PACKAGE_VENDOR "Telvoro developers")
set(CPACK_PACKAGE_CONTACT "${telvoro_maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "softphone for a voice-over-IP provider's subscribers")
# The summary is the synopsis line; this is the extended description below it.
set(CPACK_PACKAGE_DESCRIPTION "Telvoro signs in with the account of the provider's billing
platform, shows the subscriber's name and credit, registers with the
provider's SIP server and makes and receives calls on six lines. It keeps
a local phone book and a seven-day call history, and speaks English,
Spanish and Portuguese.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://telvoro.org/")
# Libraries come from dpkg-shlibdeps, and with them what they depend on: the X11 display
# plugin comes with libqt6gui6, the sound server's client library with liblinphone's media
# streamer. On top of them only what is loaded at run time and brought in by nothing else:
# the SVG image and icon plugins (libqt6svg6, should the linker drop the library as unused)
# and the fonts the views are laid out for.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, fonts-roboto-unhinted")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse, gnome-keyring")
set(conffiles "${CMAKE_BINARY_DIR}/debian/conffiles")
file(WRITE "${conffiles}" "${TELVORO_SYSCONFDIR}/provider.ini\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${conffiles}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
