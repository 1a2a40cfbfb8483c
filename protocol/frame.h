#pragma once

// The reader's frame format, shared by the program and the simulated reader:
//   [length L][command or status][data ...][checksum]
// L counts the length byte, the command byte and the data; the checksum is the
// 8-bit wrap-around sum of bytes 0 to L-1 and follows them, so a frame takes
// L + 1 bytes on the line. Plain C++ on purpose: the simulator has no Qt.

#include <cstddef>
#include <cstdint>
#include <span>

namespace mifare::frame {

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

// Lays [L][code][data] out from the start of `out` and returns L; the checksum that
// follows is the sender's to add. `out` holds at least data.size() + 3 bytes, and data
// holds at most 253 bytes, since L is one byte.
constexpr std::size_t lay(std::uint8_t *out, std::uint8_t code, std::span<const std::uint8_t> data)
{
    const std::size_t length = MinLength + data.size();
    out[0] = static_cast<std::uint8_t>(length);
    out[1] = code;
    for (std::size_t i = 0; i < data.size(); ++i)
        out[MinLength + i] = data[i];
    return length;
}

// The data bytes that a successful reply to the command carries for its caller: the card
// type, the serial number or the block read. A reply with less has not said what it was
// asked.
constexpr std::size_t replyDataSize(std::uint8_t command)
{
    switch (command) {
    case CmdRequest:
        return 1;
    case CmdAntiCollision:
        return 4;
    case CmdReadBlock:
        return 16;
    case CmdRequestWithSerial:
        return 5;
    default:
        return 0;
    }
}

} // namespace mifare::frame
