// The card image and key file readers on any bytes. Never a crash; what a reader takes, it
// writes back the same: a binary image byte for byte, a text image as the canonical text
// that reads back as the same image and writes back byte for byte, a key file as the keys
// of its lines in their order, each once.

#include "card/cardimage.h"
#include "card/keyfile.h"

#include <QList>
#include <QString>

#include <cstdio>
#include <cstdlib>

using namespace mifare;

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_files: %s\n", what);
    std::abort();
}

void check(bool holds, const char *what)
{
    if (!holds)
        fail(what);
}

bool sameImage(const CardImage &a, const CardImage &b)
{
    for (int i = 0; i < cardlayout::BlockCount; ++i) {
        if (a.isKnown(i) != b.isKnown(i) || a.block(i) != b.block(i))
            return false;
    }
    return true;
}

void binaryImage(const QByteArray &bytes)
{
    QString error;
    const std::optional<CardImage> image = CardImage::fromBinary(bytes, error);
    check(image.has_value() == (bytes.size() == CardImage::BinarySize),
          "a binary image is taken exactly when it has 1024 bytes");
    if (!image) {
        check(!error.isEmpty(), "a refused binary image without a reason");
        return;
    }
    check(image->toBinary() == bytes, "a binary image does not write back the same bytes");
}

void textImage(const QByteArray &text)
{
    QString error;
    const std::optional<CardImage> image = CardImage::fromText(text, error);
    if (!image) {
        check(!error.isEmpty(), "a refused text image without a reason");
        return;
    }
    const QByteArray written = image->toText();
    const std::optional<CardImage> again = CardImage::fromText(written, error);
    check(again.has_value(), "a text image as written does not read back");
    check(sameImage(*image, *again), "a text image reads back as another image");
    check(again->toText() == written, "a text image does not write back the same bytes");
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The keys of a key file by its rules: a '#' starts a comment, blanks around a key and blank
// lines do not count, every other line is exactly 12 hex digits; nothing when one is not.
std::optional<QList<keyfile::Key>> keysOf(const QByteArray &text)
{
    QList<keyfile::Key> keys;
    for (QByteArray line : text.split('\n')) {
        line = line.left(line.indexOf('#') < 0 ? line.size() : line.indexOf('#')).trimmed();
        if (line.isEmpty())
            continue;
        if (line.size() != 12)
            return std::nullopt;
        keyfile::Key key{};
        for (int i = 0; i < 6; ++i) {
            const int high = hexValue(line.at(2 * i));
            const int low = hexValue(line.at(2 * i + 1));
            if (high < 0 || low < 0)
                return std::nullopt;
            key[std::size_t(i)] = quint8(high << 4 | low);
        }
        if (!keys.contains(key))
            keys.append(key);
    }
    return keys;
}

void keyFile(const QByteArray &text)
{
    QString error;
    const std::optional<QList<keyfile::Key>> keys = keyfile::parse(text, error);
    const std::optional<QList<keyfile::Key>> expected = keysOf(text);
    check(keys.has_value() == expected.has_value(), "a key file taken or refused against its rules");
    if (!keys) {
        check(!error.isEmpty(), "a refused key file without a reason");
        return;
    }
    check(*keys == *expected, "a key file read as other keys");
    // Written back one key a line, the keys read back the same.
    QByteArray written;
    for (const keyfile::Key &key : *keys)
        written += QByteArray(reinterpret_cast<const char *>(key.data()), 6).toHex() + '\n';
    const std::optional<QList<keyfile::Key>> again = keyfile::parse(written, error);
    check(again && *again == *keys, "keys written back read back as others");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte says what the rest is: a binary image (padded or cut to 1024 bytes
    // when its top bit is set), a text image or a key file.
    QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    switch (data[0] & 3) {
    case 0:
        if (data[0] & 0x80)
            rest.resize(CardImage::BinarySize, '\0');
        binaryImage(rest);
        break;
    case 1:
        textImage(rest);
        break;
    default:
        keyFile(rest);
        break;
    }
    return 0;
}
