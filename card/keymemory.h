#pragma once

#include "protocol/card.h"
#include "protocol/cardlayout.h"

#include <QHash>
#include <QList>

#include <array>
#include <optional>

namespace mifare {

// The keys found for each card while the program runs, by the card's UID: a compare or a write
// after a dump opens every sector at the first try, with no search. Only keys whose bytes are
// known are kept; the reader's stored keys never tell theirs.
class KeyMemory
{
public:
    struct SectorKeys
    {
        std::optional<Key> keyA;
        std::optional<Key> keyB;

        std::optional<Key> &of(KeyType type) { return type == KeyType::A ? keyA : keyB; }
        const std::optional<Key> &of(KeyType type) const
        {
            return type == KeyType::A ? keyA : keyB;
        }
        bool operator==(const SectorKeys &other) const = default;
    };
    using CardKeys = std::array<SectorKeys, cardlayout::SectorCount>;

    void remember(const Uid &uid, int sector, KeyType type, const Key &key);
    std::optional<Key> key(const Uid &uid, int sector, KeyType type) const;
    // Everything known of the card; every key unknown for a card never seen.
    CardKeys of(const Uid &uid) const;
    void forget(const Uid &uid) { m_cards.remove(valueOf(uid)); }
    bool knows(const Uid &uid) const { return m_cards.contains(valueOf(uid)); }

private:
    static quint32 valueOf(const Uid &uid);

    QHash<quint32, CardKeys> m_cards;
};

} // namespace mifare
