#pragma once

#include "protocol/card.h"
#include "protocol/cardlayout.h"

#include <QString>

#include <array>

namespace mifare {

// The sector trailer as the card stores it: key A in bytes 0 to 5, the access bytes in 6 to
// 9, key B in 10 to 15.
namespace trailer {

// Bytes 6 to 8 carry every access bit twice, once inverted:
//   byte 6 = ~C2 << 4 | ~C1,  byte 7 = C1 << 4 | ~C3,  byte 8 = C3 << 4 | C2
// (one nibble per condition bit, bit n for block n of the sector). A card whose copies
// disagree blocks the whole sector for good. Byte 9 is free for the user and not looked at.
bool accessBitsConsistent(const quint8 *accessBytes);

enum class Check {
    Ok,
    Incomplete, // a text, once stripped, is not 12, 8 and 12 bytes long
    BadKeyA,
    BadAccessBits,
    BadKeyB,
    BlocksSector // well-formed access bytes whose copies disagree
};

// Builds the image from the texts as typed. They are stripped of blanks and control
// characters at both ends; the lengths of all three are checked first, then key A, the
// access bytes and key B pair by pair, and last whether the access bytes would block the
// sector. The first failing check is returned.
Check build(const QString &keyA, const QString &accessBits, const QString &keyB, Block &image);

} // namespace trailer

} // namespace mifare
