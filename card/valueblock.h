#pragma once

#include "protocol/cardlayout.h"

#include <QtGlobal>

#include <array>

namespace mifare {

// The 16-byte value block layout: the value, its inverse, the value again, then the block
// address, its inverse, the address and its inverse once more.
namespace valueblock {

std::array<quint8, cardlayout::BlockSize> image(qint32 value, quint8 address);

} // namespace valueblock

} // namespace mifare
