#include "card/valueblock.h"

namespace mifare {

namespace valueblock {

std::array<quint8, cardlayout::BlockSize> image(qint32 value, quint8 address)
{
    std::array<quint8, cardlayout::BlockSize> bytes{};
    const auto v = quint32(value);
    for (int i = 0; i < 4; ++i) {
        const auto b = quint8(v >> (8 * i));
        bytes[i] = b;
        bytes[4 + i] = quint8(~b);
        bytes[8 + i] = b;
    }
    bytes[12] = address;
    bytes[13] = quint8(~address);
    bytes[14] = address;
    bytes[15] = quint8(~address);
    return bytes;
}

} // namespace valueblock

} // namespace mifare
