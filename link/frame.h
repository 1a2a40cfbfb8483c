#pragma once

// The reader's frame format, shared by the program and the simulated reader:
//   [length L][command or status][data ...][checksum]
// L counts the length byte, the command byte and the data; the checksum is the
// 8-bit wrap-around sum of bytes 0 to L-1 and follows them, so a frame takes
// L + 1 bytes on the line. Plain C++ on purpose: the simulator has no Qt.

#include <cstddef>
#include <cstdint>

namespace frame {

inline constexpr std::size_t MaxFrameSize = 256;
inline constexpr std::size_t MinLength = 2; // length byte and command byte

enum Command : std::uint8_t {
    CmdRequest = 0x02,
    CmdAntiCollision = 0x03,
    CmdSelect = 0x04,
    CmdAuthenticate = 0x05,
    CmdReadBlock = 0x06,
    CmdWriteBlock = 0x07,
    CmdValue = 0x08,
    CmdHalt = 0x09,
    CmdRequestWithSerial = 0x0A,
    CmdDownloadKey = 0x0B,
    CmdLinkTest = 0x12,
    CmdBeep = 0x13,
};

constexpr std::uint8_t checksum(const std::uint8_t *bytes, std::size_t count)
{
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
    return sum;
}

} // namespace frame
