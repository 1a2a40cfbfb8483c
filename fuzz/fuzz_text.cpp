// The checks of what the operator types: hex pairs of keys and blocks, the GB2312 length
// they are counted in, the value operand and the three trailer texts. Each is held against
// an oracle written here from the rules, with the C library's own GB2312 converter in place
// of Qt's: a text is accepted exactly when the rules accept it, and then read as they say.

#include "keys/trailer.h"
#include "text/hextext.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QString>
#include <QStringList>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <iconv.h>
#include <optional>
#include <vector>

using namespace mifare;

namespace {

[[noreturn]] void fail(const char *what, const QString &text)
{
    std::fprintf(stderr, "fuzz_text: %s: \"%s\" (", what, qUtf8Printable(text));
    for (const QChar c : text)
        std::fprintf(stderr, " %04X", c.unicode());
    std::fprintf(stderr, " )\n");
    std::abort();
}

void check(bool holds, const char *what, const QString &text)
{
    if (!holds)
        fail(what, text);
}

// Characters the GB2312 converter of Qt's ICU back end takes besides those of the C
// library's table: compatibility mappings of its own. Characters of the private use area
// land in the code page's user-defined rows, as each converter chooses; the oracle takes
// either count for those.
const char32_t icuExtras[] = {0x00B4, 0x2010, 0x2025, 0x2121, 0x2170, 0x2171, 0x2172, 0x2173,
                              0x2174, 0x2175, 0x2176, 0x2177, 0x2178, 0x2179, 0x25BC, 0x25BD,
                              0x3006, 0x3007, 0x3012, 0x309B, 0x309C, 0x309D, 0x309E, 0x30FC,
                              0x30FD, 0x30FE, 0x3231, 0xFFE2, 0xFFE4};

bool isPrivateUse(char32_t c)
{
    return c >= 0xE000 && c <= 0xF8FF;
}

// Bytes of one character (a code point) in GB2312: 1 for ASCII, 2 for a character of the
// code page, 1 for any other, which becomes '?'.
int gbBytes(char32_t c)
{
    if (c < 0x80)
        return 1;
    for (const char32_t extra : icuExtras) {
        if (c == extra)
            return 2;
    }
    static iconv_t converter = iconv_open("EUC-CN", "UTF-32LE");
    if (converter == iconv_t(-1))
        fail("no GB2312 converter in the C library", {});
    char32_t in = c;
    char out[8];
    char *inPtr = reinterpret_cast<char *>(&in);
    char *outPtr = out;
    std::size_t inLeft = sizeof in;
    std::size_t outLeft = sizeof out;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    const std::size_t done = iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft);
    const int produced = int(sizeof out - outLeft);
    // The C library drops some characters without a word (the tag characters): no bytes.
    if (done == std::size_t(-1) || produced == 0)
        return 1;
    return produced;
}

// The code points of a UTF-16 text; a surrogate without its partner is one character of
// its own.
std::vector<char32_t> codePoints(const QString &text)
{
    std::vector<char32_t> points;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            points.push_back(QChar::surrogateToUcs4(c, text.at(i + 1)));
            ++i;
        } else {
            points.push_back(c.unicode());
        }
    }
    return points;
}

// The length by the oracle; nothing when the private use area leaves it open.
std::optional<int> expectedLength(const QString &text)
{
    int length = 0;
    for (const char32_t c : codePoints(text)) {
        if (isPrivateUse(c))
            return std::nullopt;
        length += (c >= 0xD800 && c <= 0xDFFF) ? 1 : gbBytes(c);
    }
    return length;
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

bool allHexDigits(const QString &text)
{
    for (const QChar c : text) {
        if (hexValue(c) < 0)
            return false;
    }
    return true;
}

QString stripped(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text.at(from).unicode() <= 32)
        ++from;
    while (to > from && text.at(to - 1).unicode() <= 32)
        --to;
    return text.sliced(from, to - from);
}

// Pairs of hex digits, first pair first byte: the text must be exactly 2n of them.
void checkPairs(const QString &text, int byteCount)
{
    std::array<quint8, 32> out{};
    const hextext::Parse parsed = hextext::parsePairs(text, out.data(), byteCount);
    const std::optional<int> length = expectedLength(text);
    if (!length) {
        // A character of the private use area: never a digit, so never a right text.
        check(parsed != hextext::Parse::Ok, "accepted a private character", text);
        return;
    }
    if (*length != 2 * byteCount) {
        check(parsed == hextext::Parse::WrongLength, "wrong length not refused as such", text);
        return;
    }
    if (!allHexDigits(text)) {
        check(parsed == hextext::Parse::BadPair, "bad pair not refused as such", text);
        return;
    }
    check(parsed == hextext::Parse::Ok, "refused a right text", text);
    for (int i = 0; i < byteCount; ++i) {
        check(out[std::size_t(i)] == hexValue(text.at(2 * i)) * 16 + hexValue(text.at(2 * i + 1)),
              "a pair read as another byte",
              text);
    }
}

void checkOperand(const QString &text)
{
    const std::optional<quint32> operand = hextext::parseOperand(text);
    const QString digits = stripped(text);
    if (digits.isEmpty() || digits.size() > 8 || !allHexDigits(digits)) {
        check(!operand, "accepted a bad operand", text);
        return;
    }
    quint32 value = 0;
    for (const QChar c : digits)
        value = value * 16 + quint32(hexValue(c));
    check(operand && *operand == value, "operand refused or read wrong", text);
}

bool copiesAgree(const quint8 *access)
{
    // Each condition bit of bytes 7 and 8 has its inverted copy in bytes 6 and 7.
    for (int n = 0; n < 4; ++n) {
        const bool c1 = access[1] >> (4 + n) & 1, notC1 = access[0] >> n & 1;
        const bool c2 = access[2] >> n & 1, notC2 = access[0] >> (4 + n) & 1;
        const bool c3 = access[2] >> (4 + n) & 1, notC3 = access[1] >> n & 1;
        if (c1 == notC1 || c2 == notC2 || c3 == notC3)
            return false;
    }
    return true;
}

void checkTrailer(const QString &keyA, const QString &access, const QString &keyB)
{
    Block image{};
    const trailer::Check result = trailer::build(keyA, access, keyB, image);
    const QString all = keyA + u'|' + access + u'|' + keyB;
    const QString a = stripped(keyA), c = stripped(access), b = stripped(keyB);
    const std::optional<int> la = expectedLength(a), lc = expectedLength(c), lb = expectedLength(b);
    if (!la || !lc || !lb) {
        check(result != trailer::Check::Ok, "accepted a private character", all);
        return;
    }
    if (*la != 12 || *lc != 8 || *lb != 12) {
        check(result == trailer::Check::Incomplete, "lengths not checked first", all);
        return;
    }
    if (!allHexDigits(a)) {
        check(result == trailer::Check::BadKeyA, "key A not checked second", all);
        return;
    }
    if (!allHexDigits(c)) {
        check(result == trailer::Check::BadAccessBits, "access bytes not checked third", all);
        return;
    }
    if (!allHexDigits(b)) {
        check(result == trailer::Check::BadKeyB, "key B not checked fourth", all);
        return;
    }
    const QString hex = a + c + b;
    std::array<quint8, 16> bytes{};
    for (int i = 0; i < 16; ++i)
        bytes[std::size_t(i)] = quint8(hexValue(hex.at(2 * i)) * 16 + hexValue(hex.at(2 * i + 1)));
    if (!copiesAgree(&bytes[6])) {
        check(result == trailer::Check::BlocksSector, "access bits that block the sector", all);
        return;
    }
    check(result == trailer::Check::Ok, "refused a right trailer", all);
    check(image == bytes, "trailer image is not the texts' bytes", all);
}

// Characters a text is made of: mostly what an operator might type or paste.
QString someText(FuzzedDataProvider &in)
{
    static const char16_t palette[] = {u'0',   u'1',   u'7',   u'9',
                                       u'a',   u'f',   u'A',   u'F',
                                       u'g',   u'G',   u'x',   u'$',
                                       u'-',   u'+',   u' ',   u'\t',
                                       u'\r',  u'\n',  0x00,   0x1F,
                                       0x7F,   0xA0,   0x3000, 0xFF10,
                                       0xFF21, u'中',  u'文',  0x9AD4 /* not in GB2312 */,
                                       0xE000, 0xF83E, 0x2170, 0x00B7,
                                       0x30FB, 0xD800, 0xDC00, 0xFEFF,
                                       0x0660 /* Arabic-Indic zero */};
    QString text;
    const int length = in.ConsumeIntegralInRange<int>(0, 40);
    for (int i = 0; i < length && in.remaining_bytes() > 0; ++i) {
        if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
            text.append(QChar(in.ConsumeIntegral<char16_t>()));
        else
            text.append(QChar(in.PickValueInArray(palette)));
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    QString one, two, three;
    if (size >= 1 && data[0] == 0) {
        // The seeds: a 0 and up to three texts in UTF-8, one a line, as an operator typed them.
        const QStringList lines = QString::fromUtf8(reinterpret_cast<const char *>(data + 1),
                                                    qsizetype(size - 1))
                                          .split(u'\n');
        one = lines.value(0);
        two = lines.value(1);
        three = lines.value(2);
    } else {
        one = someText(in);
        two = someText(in);
        three = someText(in);
    }

    const std::optional<int> length = expectedLength(one);
    if (length)
        check(hextext::gb2312Length(one) == *length, "GB2312 length", one);
    checkPairs(one, 6);
    checkPairs(one, 16);
    checkPairs(one, 4);
    checkOperand(one);
    check(hextext::stripControls(one) == stripped(one), "stripped differently", one);
    checkTrailer(one, two, three);
    return 0;
}
