/*
 * Supplies the captions for the key-mode lists, where a caption's position is its mode number.
 */
#include "widgets/keymodes.h"

namespace mifare {

namespace keymodes {

QStringList items()
{
    return {QStringLiteral("用KEYA校验"),
            QStringLiteral("用KEYB校验"),
            QStringLiteral("直接校验KEYA"),
            QStringLiteral("直接校验KEYB")};
}

QStringList storedItems()
{
    // Cut from items() so that both lists share indices.
    return items().mid(0, 2);
}

} // namespace keymodes

} // namespace mifare
