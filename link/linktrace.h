#pragma once

#include <QByteArrayView>
#include <QLoggingCategory>
#include <QString>

namespace mifare {

// The link traces itself: QT_LOGGING_RULES="mifare.link*=true" prints every frame out and
// in and every transaction's result (mifare.link), and what the serial layer does with the
// device (mifare.link.serial).
Q_DECLARE_LOGGING_CATEGORY(lcLink)
Q_DECLARE_LOGGING_CATEGORY(lcSerial)

namespace linktrace {

// "03 12 00 15"
QString hex(QByteArrayView bytes);
// The time of day to the millisecond, "12:03:04.123", as the simulated reader stamps its
// own trace, so that the two can be read side by side.
QString now();

} // namespace linktrace

} // namespace mifare
