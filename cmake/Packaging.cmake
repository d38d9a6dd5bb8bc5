# Desktop integration files and the Debian package.

set(telvoro_maintainer "Telvoro developers <developers@telvoro.org>")

install(FILES resources/install/telvoro.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/icons/telvoro.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# A template with every key commented out: as installed it keeps the built-in provider.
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
configure_file(resources/install/telvoro.1 "${manpage}" COPYONLY)
add_custom_command(OUTPUT "${changelog}.gz" "${manpage}.gz"
    COMMAND gzip -n -9 -f -k "${changelog}" "${manpage}"
    DEPENDS "${changelog}" "${manpage}" VERBATIM)
add_custom_target(telvoro_packagedocs ALL DEPENDS "${changelog}.gz" "${manpage}.gz")
install(FILES "${changelog}.gz" resources/install/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/telvoro)
install(FILES "${manpage}.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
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
# Libraries come from dpkg-shlibdeps; on top of them what is loaded at run time rather than
# linked: Qt's display and SVG plugins, the fonts the views are laid out for, and the sound
# server the engine plays to.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, libqt6svg6, fonts-roboto-unhinted, libpulse0")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse, gnome-keyring")
set(CPACK_STRIP_FILES ON)
include(CPack)
