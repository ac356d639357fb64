# What `cmake --install` puts where. By default the GNU layout of an installed program (bin/,
# libexec/, share/), which the package uses too: the program then keeps its settings and result
# files in the user's folders (see window/ProgramPlace.h). With RAVELMONT_PORTABLE the prefix
# becomes a program folder that keeps them beside the programs.
option(RAVELMONT_PORTABLE "cmake --install makes a portable program folder" OFF)
include(GNUInstallDirs)

if(RAVELMONT_PORTABLE)
    install(FILES LICENSE DESTINATION . COMPONENT program)
    install(TARGETS Tessaline ravelmont-verify RUNTIME DESTINATION . COMPONENT program)
    install(TARGETS ravelmont-demo-service RUNTIME DESTINATION . COMPONENT demo)
    return()
endif()

install(TARGETS Tessaline ravelmont-verify RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
# The licence as Debian wants it (the copyright file), and the package's change log.
configure_file(packaging/copyright ${CMAKE_BINARY_DIR}/packaging/copyright @ONLY)
configure_file(packaging/Tessaline.1.in ${CMAKE_BINARY_DIR}/packaging/Tessaline.1 @ONLY)
configure_file(packaging/changelog ${CMAKE_BINARY_DIR}/packaging/changelog COPYONLY)
foreach(name changelog Tessaline.1)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/${name}.gz
        COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/packaging/${name} > ${CMAKE_BINARY_DIR}/packaging/${name}.gz
        DEPENDS ${CMAKE_BINARY_DIR}/packaging/${name} VERBATIM)
endforeach()
add_custom_target(ravelmont-packaging-files ALL
    DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz ${CMAKE_BINARY_DIR}/packaging/Tessaline.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/Tessaline.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ravelmont COMPONENT program)
# A program for trying the client, not a command of the user's: off PATH.
install(TARGETS ravelmont-demo-service RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/ravelmont COMPONENT demo)
# The menu entry finds the program on PATH and the icon by its name in the icon theme; the
# installed program finds itself installed by this entry.
install(FILES resources/${RAVELMONT_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT program)
install(FILES resources/icons/ravelmont.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${RAVELMONT_APP_ID}.svg COMPONENT program)
configure_file(packaging/ravelmont.metainfo.xml.in ${CMAKE_BINARY_DIR}/${RAVELMONT_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${RAVELMONT_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        COMPONENT program)
