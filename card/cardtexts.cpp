/*
 * Chooses the notice for typed hex text from two things: how the parse went and whether a key or
 * data was meant.
 */
#include "card/cardtexts.h"

namespace mifare {

namespace cardtext {

std::optional<QString> parseNotice(hextext::Parse parse, Typed typed)
{
    static const QString keyIncomplete = QStringLiteral("请输入完整的密码！");
    static const QString keyInvalid = QStringLiteral("请输入正确的密码！");
    static const QString dataIncomplete = QStringLiteral("请输入完整的数据！");
    static const QString dataInvalid = QStringLiteral("请输入正确的数据！");
    switch (parse) {
    case hextext::Parse::WrongLength:
        return typed == Typed::Key ? keyIncomplete : dataIncomplete;
    case hextext::Parse::BadPair:
        return typed == Typed::Key ? keyInvalid : dataInvalid;
    case hextext::Parse::Ok:
        break;
    }
    // Callers take the empty result as leave to use the parsed bytes, so a new Parse failure needs
    // its own case above.
    return std::nullopt;
}

} // namespace cardtext

} // namespace mifare
