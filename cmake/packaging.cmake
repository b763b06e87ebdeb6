# Installation and the Debian package.
include(GNUInstallDirs)

set(kestrame_packaging ${CMAKE_SOURCE_DIR}/packaging)
set(kestrame_generated ${CMAKE_BINARY_DIR}/packaging)
# Not CMAKE_INSTALL_DOCDIR: that follows the project name, and Debian wants the package's.
set(kestrame_docdir ${CMAKE_INSTALL_DATADIR}/doc/kestrame)

# The simulated analyser is a private library, loaded by path. It goes to the multiarch
# folder where there is one: right under /usr/lib, CPack would add ldconfig calls to the
# maintainer scripts, and a library nobody links against needs none.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(KESTRAME_PRIVATE_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/kestrame)
else()
  set(KESTRAME_PRIVATE_LIBDIR lib/kestrame)
endif()
install(TARGETS kestrame kestrame-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Where bash-completion looks for a command's completion when it is first completed.
install(FILES ${kestrame_packaging}/bash-completion/kestrame-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(TARGETS kestrame_gpibsim LIBRARY DESTINATION ${KESTRAME_PRIVATE_LIBDIR})
# Access to USB instruments' usbtmc nodes: /usr/lib/udev/rules.d in the package (udev's
# own folder, never the multiarch one).
install(FILES ${kestrame_packaging}/udev/70-kestrame-usbtmc.rules DESTINATION lib/udev/rules.d)

# kestrame-simulated finds the library relative to itself, so the tree can be moved.
file(RELATIVE_PATH KESTRAME_SIMULATED_LIBRARY /${CMAKE_INSTALL_BINDIR}
     /${KESTRAME_PRIVATE_LIBDIR}/${CMAKE_SHARED_LIBRARY_PREFIX}kestrame_gpibsim${CMAKE_SHARED_LIBRARY_SUFFIX})
configure_file(${kestrame_packaging}/kestrame-simulated.in ${kestrame_generated}/kestrame-simulated @ONLY)
install(PROGRAMS ${kestrame_generated}/kestrame-simulated DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${kestrame_packaging}/kestrame.desktop
              ${kestrame_packaging}/kestrame-simulated.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${kestrame_packaging}/kestrame.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
# The licence is named in the copyright file; Debian keeps the GPL's text in common-licenses.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${kestrame_packaging}/copyright
        DESTINATION ${kestrame_docdir})

# The changelog's top entry is the package's version: a version bump needs an entry.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kestrame_packaging}/changelog)
file(STRINGS ${kestrame_packaging}/changelog kestrame_changelog_top LIMIT_COUNT 1)
string(REPLACE "." "\\." kestrame_version_pattern "${PROJECT_VERSION}")
if(NOT kestrame_changelog_top MATCHES "^kestrame \\(${kestrame_version_pattern}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with '${kestrame_changelog_top}', "
                      "but the version is ${PROJECT_VERSION}: add an entry (dch -v ${PROJECT_VERSION}).")
endif()

# Compressed without name and time stamp, so the package is the same on every build.
set(kestrame_compressed)
function(kestrame_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" gzip ${source} ${output}
    DEPENDS ${source}
    VERBATIM)
  set(kestrame_compressed ${kestrame_compressed} ${output} PARENT_SCOPE)
endfunction()
kestrame_gzip(${kestrame_packaging}/changelog ${kestrame_generated}/changelog.gz)
foreach(page kestrame kestrame-cli kestrame-simulated kestrame-simulator)
  kestrame_gzip(${kestrame_packaging}/man/${page}.1 ${kestrame_generated}/${page}.1.gz)
endforeach()
add_custom_target(kestrame_compressed_docs ALL DEPENDS ${kestrame_compressed})
install(FILES ${kestrame_generated}/changelog.gz DESTINATION ${kestrame_docdir})
install(FILES ${kestrame_generated}/kestrame.1.gz ${kestrame_generated}/kestrame-cli.1.gz
              ${kestrame_generated}/kestrame-simulated.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The socket simulator is optional; decide once every folder has declared its targets,
# wherever this file is included.
function(kestrame_install_simulator)
  if(TARGET kestrame-simulator)
    install(TARGETS kestrame-simulator RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${CMAKE_BINARY_DIR}/packaging/kestrame-simulator.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endfunction()
if(CMAKE_VERSION VERSION_LESS 3.19)
  kestrame_install_simulator()
else()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kestrame_install_simulator)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrame)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_VENDOR "Kestrame developers")
set(CPACK_PACKAGE_CONTACT "Kestrame developers <kestrame@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "IF band response measurement and roll-off fit for the bench")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${kestrame_packaging}/description)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
# Binaries go in without symbols; build with CMAKE_BUILD_TYPE=Release for no debug info either.
set(CPACK_STRIP_FILES ON)
include(CPack)
