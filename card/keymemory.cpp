#include "card/keymemory.h"

namespace mifare {

quint32 KeyMemory::valueOf(const Uid &uid)
{
    return quint32(uid[0]) << 24 | quint32(uid[1]) << 16 | quint32(uid[2]) << 8 | uid[3];
}

void KeyMemory::remember(const Uid &uid, int sector, KeyType type, const Key &key)
{
    if (sector < 0 || sector >= cardlayout::SectorCount)
        return;
    m_cards[valueOf(uid)][std::size_t(sector)].of(type) = key;
}

std::optional<Key> KeyMemory::key(const Uid &uid, int sector, KeyType type) const
{
    const auto card = m_cards.constFind(valueOf(uid));
    if (card == m_cards.cend() || sector < 0 || sector >= cardlayout::SectorCount)
        return std::nullopt;
    return (*card)[std::size_t(sector)].of(type);
}

KeyMemory::CardKeys KeyMemory::of(const Uid &uid) const
{
    return m_cards.value(valueOf(uid));
}

} // namespace mifare
