/*
 * Builds and prints the frames of the tests. The hex variants turn their text into bytes first,
 * and the checksum comes from the program's own frame::checksum().
 */
#include "frames.h"

#include "protocol/frame.h"

namespace mifare {

namespace testframes {

QByteArray bytes(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', QByteArray()));
}

QByteArray framed(const QByteArray &bytes)
{
    return bytes
           + char(frame::checksum(reinterpret_cast<const quint8 *>(bytes.constData()),
                                  std::size_t(bytes.size())));
}

QByteArray framed(const char *hex)
{
    return framed(bytes(hex));
}

QByteArray frameOf(const char *codeAndDataHex)
{
    const QByteArray body = bytes(codeAndDataHex);
    // The length byte counts itself but not the checksum: "12 00" is two bytes, so the frame
    // becomes 03 12 00 15.
    return framed(char(body.size() + 1) + body);
}

QString framedHex(const QString &hexBeforeChecksum)
{
    return hex(framed(hexBeforeChecksum.toLatin1().constData()));
}

QByteArray refusal(quint8 status)
{
    return framed(QByteArray("\x02") + char(status));
}

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace testframes

} // namespace mifare
