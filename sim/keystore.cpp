/*
 * Looks up and replaces reader keys; a sector out of range throws std::out_of_range.
 */
#include "keystore.h"

namespace mifare::sim {

const Key &KeyStore::key(int sector, KeyType type) const
{
    return m_keys.at(sector)[static_cast<int>(type)];
}

void KeyStore::setKey(int sector, KeyType type, const Key &key)
{
    m_keys.at(sector)[static_cast<int>(type)] = key;
}

} // namespace mifare::sim
