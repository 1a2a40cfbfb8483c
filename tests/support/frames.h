#pragma once

#include <QByteArray>
#include <QString>

namespace mifare {

// Frames as the tests write them down.
namespace testframes {

// Bytes from hex digits; blanks between them are allowed: "03 12 00".
QByteArray bytes(const char *hex);
// A whole frame from its bytes before the checksum: framed("02 13") is 02 13 15.
QByteArray framed(const char *hex);
QByteArray framed(const QByteArray &bytes);
// A whole frame from its code and data: the length byte and the checksum added.
QByteArray frameOf(const char *codeAndDataHex);
// As framed(), from and to the hex with blanks that a trace shows: "03 12 00" gives
// "03 12 00 15".
QString framedHex(const QString &hex);
// The reader's refusal: [2][status][checksum].
QByteArray refusal(quint8 status);
// Upper-case hex with blanks, as the trace prints a frame: "03 12 00 15".
QString hex(const QByteArray &bytes);

} // namespace testframes

} // namespace mifare
