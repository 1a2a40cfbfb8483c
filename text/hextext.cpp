#include "text/hextext.h"

#include <QStringEncoder>

namespace mifare {

namespace hextext {

QString toHex(const quint8 *bytes, int count)
{
    std::string text;
    text.reserve(std::size_t(count) * 2);
    hex::append(text, bytes, count);
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

QString toHex(const quint8 *bytes, int count, quint32 known)
{
    QString text = toHex(bytes, count);
    for (int i = 0; i < count; ++i) {
        if (!(known >> i & 1u))
            text.replace(2 * i, 2, QStringLiteral("--"));
    }
    return text;
}

QByteArray toGb2312(const QString &text)
{
    QStringEncoder encoder("GB2312");
    if (!encoder.isValid()) {
        // Without the codec every non-ASCII character still takes the two bytes that
        // GB2312 gives it, and none of them is a hex digit.
        QByteArray bytes;
        for (const QChar c : text) {
            if (c.unicode() < 0x80)
                bytes.append(char(c.unicode()));
            else
                bytes.append("??");
        }
        return bytes;
    }
    // Encode character by character so that one the code page lacks costs one '?' byte,
    // as the system's own conversion gives, instead of failing the whole text.
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A half of a surrogate pair without its other half is a character of its own.
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size()
                          && text.at(i + 1).isLowSurrogate();
        const qsizetype n = pair ? 2 : 1;
        QStringEncoder one("GB2312");
        QByteArray encoded = one.encode(QStringView(text).mid(i, n));
        if (one.hasError() || encoded.isEmpty())
            encoded = "?";
        bytes.append(encoded);
        i += n - 1;
    }
    return bytes;
}

int gb2312Length(const QString &text)
{
    return int(toGb2312(text).size());
}

Parse parsePairs(const QString &text, quint8 *out, int byteCount)
{
    const QByteArray bytes = toGb2312(text);
    return hex::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())),
                      out,
                      byteCount);
}

QString stripControls(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

std::optional<quint32> parseOperand(const QString &text)
{
    const QString digits = stripControls(text);
    if (digits.isEmpty() || digits.size() > 8)
        return std::nullopt;
    quint32 value = 0;
    for (const QChar c : digits) {
        const int digit = c.unicode() < 0x80 ? hex::digitValue(char(c.unicode())) : -1;
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | quint32(digit);
    }
    return value;
}

} // namespace hextext

} // namespace mifare
