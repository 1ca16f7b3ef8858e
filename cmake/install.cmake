# What `cmake --install` puts under the prefix beside bin/kestro, and the
# Debian package CPack makes of it (`cpack -G DEB` in the build folder).

install(FILES ${KESTRO_PROVIDER_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/orvika/providers)
install(FILES ${CMAKE_SOURCE_DIR}/data/com.orvika.app.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
configure_file(${CMAKE_SOURCE_DIR}/data/com.orvika.app.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/generated/com.orvika.app.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/generated/com.orvika.app.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvika)
set(CPACK_PACKAGE_VENDOR Orvika)
set(CPACK_PACKAGE_CONTACT "Orvika <hello@orvika.example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop pet that follows how your developer tools are working")
set(CPACK_PACKAGE_DESCRIPTION "Orvika is a small animated character in a transparent, always-on-top
window, with a tray icon that mirrors it. It watches the session logs of AI coding
agents, running processes, editor extension folders, watched files and git status,
and turns that into the pet's movement, its mood and a bubble of tasks that need you.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://orvika.example.com)
# The libraries the program links come from dpkg-shlibdeps; the web engine's
# own entry there brings the helper program that runs its pages.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# git for the repository watch, fonts for the pages' Chinese texts and emoji,
# Qt's translations for its file dialogs, xdg-utils for the links the control
# panel opens.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "git, fonts-wqy-microhei | fonts-noto-cjk, fonts-noto-color-emoji, qt6-translations-l10n, xdg-utils")
include(CPack)
