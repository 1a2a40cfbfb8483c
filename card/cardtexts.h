#pragma once

#include "text/hextext.h"

#include <QString>

#include <optional>

namespace mifare {

// The lines and notices that more than one part of the program says, each written once: the
// pages, the whole card, the key pages and the command line say them alike.
namespace cardtext {

inline const QString requestOk = QStringLiteral("寻卡成功！");
inline const QString requestFailed = QStringLiteral("寻卡失败！");
inline const QString authOk = QStringLiteral("校验扇区%1密码成功！");
inline const QString authFailed = QStringLiteral("校验扇区密码失败！");
inline const QString readOk = QStringLiteral("读数据块%1成功！");
inline const QString readFailed = QStringLiteral("读数据块失败！");
inline const QString writeOk = QStringLiteral("写数据块%1成功！");
inline const QString writeFailed = QStringLiteral("写数据块失败！");
inline const QString blocksSector = QStringLiteral("控制位无效，写入将锁死扇区！");

// What a typed text is meant to hold, for the notice a bad one gets.
enum class Typed { Key, Data };

// The notice for hex text that did not parse: too short or long, or a pair that is no hex
// pair; nothing when it parsed.
std::optional<QString> parseNotice(hextext::Parse parse, Typed typed);

} // namespace cardtext

} // namespace mifare
