#pragma once

#include <QStringList>

namespace mifare {

// The key-mode lists of the pages, in the order the reader numbers the modes: 0 the key A
// the reader holds, 1 the key B it holds, 2 key A given in the request, 3 key B given.
namespace keymodes {

QStringList items();
// The first two: the modes that use the reader's own keys.
QStringList storedItems();

} // namespace keymodes

} // namespace mifare
