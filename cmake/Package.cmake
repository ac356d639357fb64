# `cmake --build build --target package` makes the Debian package of the program (CPack): the
# installed layout under /usr, binaries stripped, Depends from the libraries the binaries link
# (dpkg-shlibdeps) and the SVG plugin that draws the icons, which no binary links. The demo
# service is a tool for trying the client and stays out of the package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ravelmont)
set(CPACK_PACKAGE_VENDOR "the Ravelmont developers")
set(CPACK_PACKAGE_CONTACT "The Ravelmont developers <developers@ravelmont.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "client for a bulk e-mail address verification service")
# Below the summary, which is the synopsis.
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION
    "Ravelmont loads a list of e-mail addresses, checks their syntax and asks a\n\
verification web service about each well-formed one, many at a time. The\n\
answers sort them into valid, invalid and unknown: the results show in the\n\
window (Tessaline) and go to CSV files. ravelmont-verify makes the same run\n\
from the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME ravelmont)
set(CPACK_DEBIAN_PROGRAM_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS libqt6svg6)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${RAVELMONT_HELP_HOST}/")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
