#include "cardfile/image.h"

#include <algorithm>

namespace mifare::cardfile {

void Image::setBlock(int index, const Block &data, Mask mask)
{
    Block &block = m_blocks.at(index);
    for (int i = 0; i < cardlayout::BlockSize; ++i)
        block[i] = (mask >> i & 1) ? data[i] : 0;
    m_masks.at(index) = mask;
}

bool Image::sectorKnown(int sector) const
{
    for (int row = 0; row < cardlayout::TrailerRow; ++row) {
        if (!isKnown(cardlayout::blockOf(sector, row)))
            return false;
    }
    const Mask access = bytesMask(AccessOffset, AccessSize);
    return (knownMask(cardlayout::trailerOf(sector)) & access) == access;
}

bool Image::keyKnown(int sector, int keyType) const
{
    const Mask key = bytesMask(keyOffset(keyType), cardlayout::KeySize);
    return (knownMask(cardlayout::trailerOf(sector)) & key) == key;
}

std::optional<Key> Image::key(int sector, int keyType) const
{
    if (!keyKnown(sector, keyType))
        return std::nullopt;
    Key key{};
    std::copy_n(block(cardlayout::trailerOf(sector)).begin() + keyOffset(keyType),
                key.size(),
                key.begin());
    return key;
}

void Image::setKey(int sector, int keyType, const std::optional<Key> &key)
{
    const int trailer = cardlayout::trailerOf(sector);
    Block data = block(trailer);
    Mask mask = knownMask(trailer);
    const Mask bits = bytesMask(keyOffset(keyType), cardlayout::KeySize);
    if (key) {
        std::copy(key->begin(), key->end(), data.begin() + keyOffset(keyType));
        mask |= bits;
    } else {
        mask &= Mask(~bits);
    }
    setBlock(trailer, data, mask);
}

std::optional<Uid> Image::uid() const
{
    const Mask uidBytes = bytesMask(0, 4);
    if ((knownMask(0) & uidBytes) != uidBytes)
        return m_headerUid;
    Uid uid{};
    std::copy_n(block(0).begin(), uid.size(), uid.begin());
    return uid;
}

} // namespace mifare::cardfile
