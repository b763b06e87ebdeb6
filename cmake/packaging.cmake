# Installation and the Debian package.
include(GNUInstallDirs)

install(TARGETS kestrame RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The simulated analyser is loaded by path; kestrame-simulated finds it beside the program.
install(TARGETS kestrame_gpibsim LIBRARY DESTINATION lib/kestrame)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/packaging/kestrame-simulated DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/kestrame.desktop
              ${CMAKE_SOURCE_DIR}/packaging/kestrame-simulated.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/kestrame.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kestrame)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrame)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_VENDOR "Kestrame developers")
set(CPACK_PACKAGE_CONTACT "Kestrame developers <kestrame@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "IF band response measurement and roll-off fit for the bench")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
include(CPack)
