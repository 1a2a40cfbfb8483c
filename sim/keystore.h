#pragma once

#include "card.h"
#include "cardtypes.h"

#include <array>

namespace mifare::sim {

// The keys held inside the reader for authentication modes 0 and 1, one A and one B per sector.
class KeyStore
{
public:
    const Key &key(int sector, KeyType type) const;
    void setKey(int sector, KeyType type, const Key &key);

private:
    using SectorKeys = std::array<Key, 2>;
    static constexpr Key DefaultKey{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

    std::array<SectorKeys, cardlayout::SectorCount> m_keys = [] {
        std::array<SectorKeys, cardlayout::SectorCount> keys{};
        keys.fill({DefaultKey, DefaultKey});
        return keys;
    }();
};

} // namespace mifare::sim
