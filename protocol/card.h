#pragma once

// The card's vocabulary, for every layer and the simulated reader alike: a block, a key, a
// serial number, the two key types, the four key modes of an authentication, and the parts of
// a sector trailer. Plain C++ on purpose: the simulator has no Qt.

#include "protocol/cardlayout.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace mifare {

using Block = std::array<std::uint8_t, cardlayout::BlockSize>;
using Key = std::array<std::uint8_t, cardlayout::KeySize>;
// The four-byte serial number the request and the anticollision answer with: bytes 0 to 3 of
// block 0.
using Uid = std::array<std::uint8_t, 4>;

// The numbers are the ones the frames carry: the key download's key type, and the low bit of
// a key mode.
enum class KeyType : std::uint8_t { A = 0, B = 1 };

// The key mode byte of every authentication: the key A or B the reader holds for the sector,
// or a key A or B given with the request, whose six bytes follow.
enum class KeyMode : std::uint8_t { StoredA = 0, StoredB = 1, GivenA = 2, GivenB = 3 };

constexpr KeyType keyTypeOf(KeyMode mode)
{
    return KeyType(std::uint8_t(mode) & 1u);
}

constexpr bool carriesKey(KeyMode mode)
{
    return mode == KeyMode::GivenA || mode == KeyMode::GivenB;
}

constexpr KeyMode storedKey(KeyType type)
{
    return type == KeyType::A ? KeyMode::StoredA : KeyMode::StoredB;
}

constexpr KeyMode givenKey(KeyType type)
{
    return type == KeyType::A ? KeyMode::GivenA : KeyMode::GivenB;
}

// The mode a request's byte names, as the key-mode lists offer them in this order; nothing for
// a byte that names none.
constexpr std::optional<KeyMode> keyModeOf(int value)
{
    if (value < int(KeyMode::StoredA) || value > int(KeyMode::GivenB))
        return std::nullopt;
    return KeyMode(value);
}

// A sector trailer's parts: key A in bytes 0 to 5, the access bytes in 6 to 9 (three bytes of
// access bits, then one free for the user), key B in 10 to 15.
namespace trailer {

constexpr int keyOffset(KeyType type)
{
    return type == KeyType::A ? cardlayout::KeyAOffset : cardlayout::KeyBOffset;
}

inline Key key(const Block &trailer, KeyType type)
{
    Key key{};
    std::copy_n(trailer.begin() + keyOffset(type), key.size(), key.begin());
    return key;
}

inline void setKey(Block &trailer, KeyType type, const Key &key)
{
    std::copy(key.begin(), key.end(), trailer.begin() + keyOffset(type));
}

// The three bytes of access bits, which accessrules::decode() reads.
inline const std::uint8_t *accessBits(const Block &trailer)
{
    return trailer.data() + cardlayout::AccessOffset;
}

// Bit i for byte i of the block: a key's six bytes, the three bytes of access bits.
constexpr std::uint16_t keyMask(KeyType type)
{
    return std::uint16_t(((1u << cardlayout::KeySize) - 1u) << keyOffset(type));
}

inline constexpr std::uint16_t AccessBitsMask = std::uint16_t(0x7u << cardlayout::AccessOffset);

} // namespace trailer

} // namespace mifare
