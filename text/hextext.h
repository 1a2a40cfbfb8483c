#pragma once

#include "protocol/hex.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <span>

namespace mifare {

// Hex text as the operator types and reads it: two upper-case digits per byte, first byte
// first, no separators. Lengths are counted in bytes of the GB2312 code page, as the
// interface has always counted them, so a Chinese character counts twice.
namespace hextext {

QString toHex(const quint8 *bytes, int count);
// The same, with "--" for each byte whose bit in `known` is clear (bit i for byte i), as the
// card files other tools write show a byte nobody read.
QString toHex(const quint8 *bytes, int count, quint32 known);
inline QString toHex(std::span<const quint8> bytes)
{
    return toHex(bytes.data(), int(bytes.size()));
}
inline QString toHex(std::span<const quint8> bytes, quint32 known)
{
    return toHex(bytes.data(), int(bytes.size()), known);
}

// The text in GB2312; characters the code page lacks become '?'.
QByteArray toGb2312(const QString &text);
int gb2312Length(const QString &text);

using Parse = hex::Parse;

// Reads exactly byteCount pairs of hexadecimal digits (either case) into out, the length
// counted in GB2312 bytes. The text is taken as it stands: a blank, a sign or any other
// character makes its pair bad. Pairs after the first bad one are not looked at.
Parse parsePairs(const QString &text, quint8 *out, int byteCount);

// Strips leading and trailing characters with codes up to 32 (blanks and controls).
QString stripControls(const QString &text);

// The value operand: 1 to 8 hexadecimal digits after stripping, nothing else.
std::optional<quint32> parseOperand(const QString &text);

} // namespace hextext

} // namespace mifare
