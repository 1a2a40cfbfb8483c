#pragma once

#include <QByteArray>
#include <QString>

// Frames as the tests write them down.
namespace testframes {

// Bytes from hex digits; blanks between them are allowed: "03 12 00".
QByteArray bytes(const char *hex);
// A whole frame from its bytes before the checksum: framed("02 13") is 02 13 15.
QByteArray framed(const char *hex);
QByteArray framed(const QByteArray &bytes);
// The reader's refusal: [2][status][checksum].
QByteArray refusal(quint8 status);
// Upper-case hex with blanks, as the trace prints a frame: "03 12 00 15".
QString hex(const QByteArray &bytes);

} // namespace testframes
