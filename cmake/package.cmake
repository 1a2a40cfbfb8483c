# The Debian package: `cpack -G DEB` in a build folder makes mifare-rw_<version>_<arch>.deb of
# what cmake/install.cmake installs. scripts/package builds it.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mifare-rw)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR TALMIRA)
set(CPACK_PACKAGE_CONTACT "TALMIRA <sales@maker.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "read, write, copy and compare MIFARE Classic cards on a serial reader")
# Debian shows each line indented by one space, and wants them under 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "A window for a MIFARE Classic 1K card reader/writer on a serial port. Its
pages find a card and show its type and serial number, read and write its
blocks, work with value blocks, load keys into the reader, change a sector's
keys and access bits, and run endless read or write/verify loops.
.
The whole card, from the data page's menu: read it into a card image file,
write an image back (block 0 too, on a card that takes it) and compare the
card with an image, each sector opened by a search through the reader's
keys, the well-known keys and a key file. Images are read and written as
binary (.mfd, .bin, .dump), .mct, .eml and .json, and read as .nfc.
.
A second window, the card workbench (mifare-rw --workbench, or from the data
page's menu), shows a whole card or card file as a map of its blocks, decodes
access conditions and value blocks, edits blocks with undo, compares the card
with a file or two files side by side, and writes the map back after showing
what it will write; resizable, with a menu bar, a toolbar, progress and a stop.
.
The command line program, mifare-cli, needs no display. It covers a card's
type and serial number, single blocks, value blocks, the keys of every
sector, the key change, the whole card (dump, restore, diff, format) with the
same key search, a new UID, a key into the reader, and cards issued in a row
from a template; it shows, converts and compares card files with no reader.
The loops are the window's alone.
.
The simulated reader, mifare-reader-sim, answers on a pseudo-terminal from a
simulated card, for trying both programs without hardware.
.
The interface is in Simplified Chinese.")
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
