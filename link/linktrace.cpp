#include "link/linktrace.h"

#include <QTime>

namespace mifare {

Q_LOGGING_CATEGORY(lcLink, "mifare.link", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSerial, "mifare.link.serial", QtInfoMsg)

namespace linktrace {

QString hex(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.toByteArray().toHex(' ').toUpper());
}

QString now()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz"));
}

} // namespace linktrace

} // namespace mifare
