#pragma once

#include <QtGlobal>

#include <array>

// The 16-byte value block layout: the value, its inverse, the value again, then the block
// address, its inverse, the address and its inverse once more.
namespace valueblock {

std::array<quint8, 16> image(qint32 value, quint8 address);

} // namespace valueblock
