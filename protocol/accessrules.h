#pragma once

// The access conditions of a MIFARE Classic 1K sector as the card's data sheet tables them,
// for the program and the simulated reader alike, so that what the program says a trailer
// allows is what the simulated card enforces. Plain C++ on purpose: the simulator has no Qt.
//
// Every block of a sector has a condition of three bits C1 C2 C3, packed here as
// C1 << 2 | C2 << 1 | C3, so "110" in the data sheet's tables is 6. Bytes 6 to 8 of the
// trailer carry all twelve bits twice, once inverted:
//   byte 6 = ~C2 << 4 | ~C1,  byte 7 = C1 << 4 | ~C3,  byte 8 = C3 << 4 | C2
// one nibble per condition bit, bit n for block n of the sector. A card whose copies
// disagree blocks the whole sector for good.

#include <array>
#include <cstdint>
#include <optional>

namespace mifare::accessrules {

// Which keys a condition lets do something, one bit per key.
enum Who : std::uint8_t { Never = 0, KeyA = 1, KeyB = 2, KeyAOrB = KeyA | KeyB };

constexpr bool allows(Who who, Who key)
{
    return (who & key) != 0;
}

struct DataAccess
{
    Who read;
    Who write;
    Who increment;
    Who decrement; // also transfer and restore
};

struct TrailerAccess
{
    Who keyARead;
    Who keyAWrite;
    Who accessBitsRead;
    Who accessBitsWrite;
    Who keyBRead;
    Who keyBWrite;
};

// Blocks 0 to 2 of a sector, by condition.
inline constexpr std::array<DataAccess, 8> DataRules{{
        {KeyAOrB, KeyAOrB, KeyAOrB, KeyAOrB}, // 000 transport configuration
        {KeyAOrB, Never, Never, KeyAOrB},     // 001 value block, not rechargeable
        {KeyAOrB, Never, Never, Never},       // 010 read-only block
        {KeyB, KeyB, Never, Never},           // 011
        {KeyAOrB, KeyB, Never, Never},        // 100
        {KeyB, Never, Never, Never},          // 101
        {KeyAOrB, KeyB, KeyB, KeyAOrB},       // 110 value block, recharged with key B
        {Never, Never, Never, Never},         // 111
}};

// The trailer, by its own condition. Key A never reads back.
inline constexpr std::array<TrailerAccess, 8> TrailerRules{{
        {Never, KeyA, KeyA, Never, KeyA, KeyA},       // 000
        {Never, KeyA, KeyA, KeyA, KeyA, KeyA},        // 001 transport configuration
        {Never, Never, KeyA, Never, KeyA, Never},     // 010
        {Never, KeyB, KeyAOrB, KeyB, Never, KeyB},    // 011
        {Never, KeyB, KeyAOrB, Never, Never, KeyB},   // 100
        {Never, Never, KeyAOrB, KeyB, Never, Never},  // 101
        {Never, Never, KeyAOrB, Never, Never, Never}, // 110
        {Never, Never, KeyAOrB, Never, Never, Never}, // 111
}};

// Where key B can be read it is plain data, and the card refuses to authenticate with it.
constexpr bool keyBReadable(int trailerCondition)
{
    return TrailerRules[trailerCondition & 7].keyBRead != Never;
}

// Under these trailer conditions no key may ever write the access bits again: the sector's
// keys and conditions stay as they are for good.
constexpr bool accessBitsFixed(int trailerCondition)
{
    return TrailerRules[trailerCondition & 7].accessBitsWrite == Never;
}

// The conditions of blocks 0 to 3 of a sector, the trailer last.
using Conditions = std::array<std::uint8_t, 4>;

// How a card leaves the factory.
inline constexpr Conditions TransportConfiguration{0, 0, 0, 1};

constexpr std::array<std::uint8_t, 3> encode(const Conditions &conditions)
{
    unsigned c1 = 0;
    unsigned c2 = 0;
    unsigned c3 = 0;
    for (unsigned block = 0; block < 4; ++block) {
        c1 |= ((conditions[block] >> 2) & 1u) << block;
        c2 |= ((conditions[block] >> 1) & 1u) << block;
        c3 |= (conditions[block] & 1u) << block;
    }
    return {static_cast<std::uint8_t>((~c2 & 0x0F) << 4 | (~c1 & 0x0F)),
            static_cast<std::uint8_t>(c1 << 4 | (~c3 & 0x0F)),
            static_cast<std::uint8_t>(c3 << 4 | c2)};
}

// Nothing when the bits disagree with their inverted copies.
constexpr std::optional<Conditions> decode(const std::uint8_t *bytes6to8)
{
    const unsigned c1 = bytes6to8[1] >> 4;
    const unsigned c2 = bytes6to8[2] & 0x0Fu;
    const unsigned c3 = bytes6to8[2] >> 4;
    const unsigned notC1 = bytes6to8[0] & 0x0Fu;
    const unsigned notC2 = bytes6to8[0] >> 4;
    const unsigned notC3 = bytes6to8[1] & 0x0Fu;
    if ((c1 ^ notC1) != 0x0F || (c2 ^ notC2) != 0x0F || (c3 ^ notC3) != 0x0F)
        return std::nullopt;

    Conditions conditions{};
    for (unsigned block = 0; block < 4; ++block) {
        conditions[block] = static_cast<std::uint8_t>(
                ((c1 >> block) & 1u) << 2 | ((c2 >> block) & 1u) << 1 | ((c3 >> block) & 1u));
    }
    return conditions;
}

// What writing a trailer with these access bytes does to its sector: the one rule every writer
// of a trailer keeps. Bits that disagree with their inverted copies block the sector for good;
// under some trailer conditions no key may ever write the access bits again, and the sector's
// keys and conditions stay as they are for good. Byte 9 is free for the user.
enum class TrailerVerdict { Changeable, BlocksSector, FixedForGood };

constexpr TrailerVerdict judgeTrailer(const std::uint8_t *bytes6to8)
{
    const std::optional<Conditions> conditions = decode(bytes6to8);
    if (!conditions)
        return TrailerVerdict::BlocksSector;
    return accessBitsFixed((*conditions)[3]) ? TrailerVerdict::FixedForGood
                                             : TrailerVerdict::Changeable;
}

// The access bytes of a new card, FF 07 80, as the data sheet gives them.
static_assert(encode(TransportConfiguration) == std::array<std::uint8_t, 3>{0xFF, 0x07, 0x80});

} // namespace mifare::accessrules
