# The Debian package: `cpack -G DEB` in a build folder makes mifare-rw_<version>_<arch>.deb of
# what cmake/install.cmake installs. scripts/package builds it.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mifare-rw)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR TALMIRA)
set(CPACK_PACKAGE_CONTACT "TALMIRA <sales@maker.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "read and write MIFARE Classic cards through a serial card reader")
# Debian shows each line indented by one space, and wants them under 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "A window for a MIFARE Classic 1K card reader/writer on a serial port:
find a card and see its type and serial number, read and write its blocks,
work with value blocks, load keys into the reader, change a sector's keys
and access bits, and run endless read or write/verify loops. A second
window, the card workbench, shows a whole card as a map of its blocks to
edit, compare and write back. The interface is in Simplified Chinese.
.
mifare-cli does the same from a command line, and mifare-reader-sim
simulates the reader on a pseudo-terminal so that both run with no hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The libraries come from dpkg-shlibdeps (dpkg-dev); the window's texts need a font that has
# the Chinese characters, which no library pulls in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-zenhei | fonts-noto-cjk")
# Qt's own Chinese: the file dialogs, an edit's menu, the buttons of a box. Without it they
# speak English, and nothing else changes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")

include(CPack)
