// The card file reader and writer shared by the program and the simulated reader, on any
// bytes, in every form. Never a crash; a refusal always says why; what a reader takes it writes
// back so that it reads back: a binary image byte for byte; the .mct form (which can say
// "unknown" of every byte) as the same image; the forms that cannot (binary, .eml, the blocks
// of .json) as an image that knows nothing the first did not, and that writes back the same
// bytes. A key file is the keys of its lines, in their order, each once.

#include "cardfile/cardfile.h"
#include "cardfile/keyfile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

using namespace mifare;
using namespace mifare::cardfile;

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

constexpr Format Written[] = {Format::Binary, Format::Mct, Format::Eml, Format::Json};
constexpr std::string_view Names[]
        = {"", "x.mfd", "x.mct", "x.eml", "x.json", "x.nfc", "x.txt", "x.dump"};
constexpr std::size_t CardSizes[] = {1024, 320, 2048, 4096};

bool sameBytes(const Image &a, const Image &b)
{
    for (int i = 0; i < cardlayout::BlockCount; ++i) {
        if (a.knownMask(i) != b.knownMask(i) || a.block(i) != b.block(i))
            return false;
    }
    return true;
}

// Every byte `part` knows, `whole` knows the same.
bool knowsNoMore(const Image &part, const Image &whole)
{
    for (int i = 0; i < cardlayout::BlockCount; ++i) {
        if ((part.knownMask(i) & ~whole.knownMask(i)) != 0)
            return false;
        for (int k = 0; k < cardlayout::BlockSize; ++k) {
            if ((part.knownMask(i) >> k & 1) && part.block(i)[k] != whole.block(i)[k])
                return false;
        }
    }
    return true;
}

void writesBack(const Image &image)
{
    for (const Format format : Written) {
        const std::string written = write(image, format);
        const ReadResult again = read(written, "");
        check(again.image.has_value(), "an image as written does not read back");
        if (format == Format::Mct) {
            check(sameBytes(*again.image, image), ".mct reads back as another image");
        } else {
            check(knowsNoMore(*again.image, image), "a binary form reads back knowing more");
            // Each keeps the sectors known whole, but one whose bytes are all zeros: that is the
            // form of an unknown sector.
            const std::string binary = write(image, Format::Binary);
            for (int sector = 0; sector < cardlayout::SectorCount; ++sector) {
                const bool zeros = binary.find_first_not_of('\0', std::size_t(sector) * 64)
                                   >= std::size_t(sector + 1) * 64;
                check(again.image->sectorKnown(sector) == (image.sectorKnown(sector) && !zeros),
                      "a binary form loses or adds a sector");
            }
        }
        if (format == Format::Json)
            check(again.image->uid() == image.uid(), ".json loses the UID");
        check(write(*again.image, format) == written, "an image does not write back the same bytes");
    }
}

void image(std::string_view bytes, std::string_view name, std::optional<Format> format)
{
    const ReadResult result = format ? readAs(*format, bytes) : read(bytes, name);
    if (!result.image) {
        check(!result.error.empty(), "a refused image without a reason");
        return;
    }
    check(result.error.empty(), "an image taken with an error");
    if (format == Format::Binary) {
        const std::string written = write(*result.image, Format::Binary);
        const std::size_t kept = std::min<std::size_t>(bytes.size(), written.size());
        check(written.substr(0, kept) == bytes.substr(0, kept)
                      && written.find_first_not_of('\0', kept) == std::string::npos,
              "a binary image does not write back the same bytes");
    }
    writesBack(*result.image);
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

// The keys of a key file by its rules: a line ends at LF, CR or CRLF, a byte-order mark before
// the first does not count, a '#' starts a comment, blanks around a key and blank lines do not
// count, every other line is exactly 12 hex digits; nothing when one is not.
std::optional<std::vector<Key>> keysOf(std::string_view text)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    std::vector<Key> keys;
    std::set<Key> seen;
    std::string line;
    bool skipped = false;
    // The line so far is a key, a comment or blank, or it is skipped; the next begins.
    const auto keyOf = [&](std::string_view rest) {
        rest = rest.substr(0, rest.find('#'));
        const auto blank = [](char c) {
            return std::string_view(" \t\r\n\v\f").find(c) != std::string_view::npos;
        };
        while (!rest.empty() && blank(rest.front()))
            rest.remove_prefix(1);
        while (!rest.empty() && blank(rest.back()))
            rest.remove_suffix(1);
        if (rest.empty())
            return;
        Key key{};
        bool isKey = rest.size() == 12;
        for (int i = 0; isKey && i < 6; ++i) {
            const int high = hexValue(rest[2 * i]);
            const int low = hexValue(rest[2 * i + 1]);
            isKey = high >= 0 && low >= 0;
            key[std::size_t(i)] = std::uint8_t(high << 4 | low);
        }
        if (!isKey)
            skipped = true;
        else if (seen.insert(key).second)
            keys.push_back(key);
    };
    const auto take = [&] {
        keyOf(line);
        line.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            take();
        } else {
            line += text[i];
        }
    }
    take();
    // Lines, and not one key among them: no key list.
    if (keys.empty() && skipped)
        return std::nullopt;
    return keys;
}

void keysWriteBack(const std::vector<Key> &keys)
{
    std::set<Key> seen(keys.begin(), keys.end());
    check(seen.size() == keys.size(), "a key twice");
    std::string written;
    for (const Key &key : keys) {
        static constexpr char Digits[] = "0123456789abcdef";
        for (const std::uint8_t byte : key) {
            written += Digits[byte >> 4];
            written += Digits[byte & 0xF];
        }
        written += '\n';
    }
    const KeysResult again = parseKeyText(written);
    check(again.keys && *again.keys == keys, "keys written back read back as others");
}

void keyText(std::string_view text)
{
    const KeysResult keys = parseKeyText(text);
    const std::optional<std::vector<Key>> expected = keysOf(text);
    check(keys.keys.has_value() == expected.has_value(),
          "a key file taken or refused against its rules");
    if (!keys.keys) {
        check(!keys.error.empty(), "a refused key file without a reason");
        return;
    }
    check(*keys.keys == *expected, "a key file read as other keys");
    keysWriteBack(*keys.keys);
    // A dictionary too large to hold is read in pieces: cut anywhere, it reads the same.
    const std::size_t cut = text.empty() ? 0 : std::size_t(std::uint8_t(text[0])) % text.size();
    KeyStream stream(KeyStream::Form::Text);
    stream.feed(text.substr(0, cut));
    stream.feed(text.substr(cut));
    const KeysResult pieces = stream.finish();
    check(pieces.keys && *pieces.keys == *keys.keys && pieces.skippedLines == keys.skippedLines,
          "a key file read in two pieces as other keys");
}

void keySource(std::string_view bytes, std::string_view name)
{
    const KeysResult keys = readKeys(bytes, name);
    if (!keys.keys) {
        check(!keys.error.empty(), "a refused key source without a reason");
        return;
    }
    keysWriteBack(*keys.keys);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte says what the rest is: a binary image (padded or cut to a card's size when
    // its top bit is set), an image of one text form, an image or key file read by its content
    // and a name, or a text key file.
    const std::uint8_t selector = data[0];
    std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    const std::string_view name = Names[selector >> 4 & 7];
    switch (selector & 7) {
    case 0:
        if (selector & 0x80)
            rest.resize(CardSizes[selector >> 4 & 3], '\0');
        image(rest, {}, Format::Binary);
        break;
    case 1:
        image(rest, {}, Format::Mct);
        break;
    case 2:
        keyText(rest);
        break;
    case 3:
        keySource(rest, name);
        break;
    case 4:
        image(rest, {}, Format::Eml);
        break;
    case 5:
        image(rest, {}, Format::Json);
        break;
    case 6:
        image(rest, {}, Format::Nfc);
        break;
    default:
        image(rest, name, std::nullopt);
        break;
    }
    return 0;
}
