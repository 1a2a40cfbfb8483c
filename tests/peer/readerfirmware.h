#pragma once

#include "classiccard.h"

#include <array>
#include <cstdint>
#include <vector>

namespace peer {

using Frame = std::vector<std::uint8_t>;

// The reader's side of the serial protocol: takes one request frame, carries it out against the
// card in its field and its own key store, and gives the reply frame.
class ReaderFirmware
{
public:
    // The reader's refusals. None is 0 (which the program takes as success), none is a command
    // code, and none is one of the program's own codes for a line that failed (12, 20, 22).
    enum Status : std::uint8_t {
        NoCard = 0x01,
        BadChecksum = 0x81,
        BadLength = 0x82,
        UnknownCommand = 0x83,
        BadParameter = 0x84,
        AuthenticationFailed = 0x86,
        SectorNotOpen = 0x87,
        AccessDenied = 0x88,
        ReadOnlyBlock = 0x89,
        NotValueBlock = 0x8a,
        ValueOverflow = 0x8b,
        SectorBlocked = 0x8c,
    };

    explicit ReaderFirmware(ClassicCard &card);

    Frame answer(const Frame &request);

    static std::uint8_t checksum(const std::uint8_t *bytes, std::size_t count);
    static Frame frame(std::uint8_t code, const std::vector<std::uint8_t> &data = {});

private:
    Frame carryOut(std::uint8_t code, const std::uint8_t *data, int count);
    Frame authenticate(const std::uint8_t *data, int count);
    Frame refusal(CardAnswer why);

    ClassicCard &m_card;
    // The key store the reader's own key modes use: one key A and one key B a sector, as a new
    // reader holds them until the first download.
    std::array<std::array<Key, 2>, 16> m_keys{};
};

} // namespace peer
