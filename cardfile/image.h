#pragma once

#include "protocol/card.h"
#include "protocol/cardlayout.h"

#include <array>
#include <cstdint>
#include <optional>

namespace mifare::cardfile {

using mifare::Block;
using mifare::Key;
using mifare::Uid;
// Bit i set: byte i of a block is known.
using Mask = std::uint16_t;

inline constexpr Mask AllKnown = 0xFFFF;
inline constexpr int KeyTypeA = 0;
inline constexpr int KeyTypeB = 1;
using cardlayout::AccessOffset;
using cardlayout::AccessSize;
using cardlayout::KeyAOffset;
using cardlayout::KeyBOffset;

constexpr Mask bytesMask(int offset, int count)
{
    return Mask(((1u << count) - 1u) << offset);
}

constexpr int keyOffset(int keyType)
{
    return keyType == KeyTypeA ? KeyAOffset : KeyBOffset;
}

// The 64 blocks of a 1K card as a file holds them, byte by byte known or not: a card hides key
// A always and key B under some access bits, and the other tools' forms mark unknown keys and
// bytes. Unknown bytes are zeros, so that two images that know the same are equal.
class Image
{
public:
    const Block &block(int index) const { return m_blocks.at(index); }
    Mask knownMask(int index) const { return m_masks.at(index); }
    bool isKnown(int index) const { return m_masks.at(index) == AllKnown; }
    void setBlock(int index, const Block &data, Mask mask = AllKnown);
    void forget(int index) { setBlock(index, {}, 0); }

    // Read whole: its three data blocks and the trailer's access bytes and the byte after
    // them known; the keys aside, which a card does not show.
    bool sectorKnown(int sector) const;
    bool keyKnown(int sector, int keyType) const;
    std::optional<Key> key(int sector, int keyType) const;
    // The key's bytes known, or none of them.
    void setKey(int sector, int keyType, const std::optional<Key> &key);

    // Bytes 0..3 of block 0 when they are known, else the UID a file's header gave.
    std::optional<Uid> uid() const;
    const std::optional<Uid> &headerUid() const { return m_headerUid; }
    void setHeaderUid(const std::optional<Uid> &uid) { m_headerUid = uid; }

    bool operator==(const Image &other) const = default;

private:
    std::array<Block, cardlayout::BlockCount> m_blocks{};
    std::array<Mask, cardlayout::BlockCount> m_masks{};
    std::optional<Uid> m_headerUid;
};

} // namespace mifare::cardfile
