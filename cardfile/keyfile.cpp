#include "cardfile/keyfile.h"

#include "cardfile/cardfile.h"
#include "cardfile/forms.h"
#include "cardfile/lines.h"
#include "cardfile/messages.h"
#include "protocol/hex.h"

#include <algorithm>
#include <numeric>

namespace mifare::cardfile {

namespace {

std::uint64_t valueOf(const std::uint8_t *bytes)
{
    std::uint64_t bits = 0;
    for (int i = 0; i < cardlayout::KeySize; ++i)
        bits = bits << 8 | bytes[i];
    return bits;
}

Key keyOf(std::uint64_t bits)
{
    Key key{};
    for (int i = cardlayout::KeySize - 1; i >= 0; --i, bits >>= 8)
        key[std::size_t(i)] = std::uint8_t(bits);
    return key;
}

// The keys in the order they first came, each once. A dictionary of a million keys is common
// enough: sorting the positions by key finds the repeats in n log n, with eight bytes a key
// where a hash set of them would take five times that.
std::vector<Key> firstOfEach(const std::vector<std::uint64_t> &values)
{
    std::vector<std::uint32_t> order(values.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return values[a] < values[b];
    });
    std::vector<bool> repeat(values.size(), false);
    for (std::size_t i = 1; i < order.size(); ++i) {
        if (values[order[i]] == values[order[i - 1]])
            repeat[order[i]] = true;
    }
    order.clear();
    order.shrink_to_fit();
    std::vector<Key> keys;
    keys.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!repeat[i])
            keys.push_back(keyOf(values[i]));
    }
    return keys;
}

KeysResult failedKeys(std::string error)
{
    KeysResult result;
    result.error = std::move(error);
    return result;
}

KeysResult listed(const std::vector<std::uint64_t> &values)
{
    KeysResult result;
    result.keys = firstOfEach(values);
    return result;
}

KeysResult imageKeys(const Image &image)
{
    std::vector<std::uint64_t> values;
    std::vector<SectorKeys> sectors(cardlayout::SectorCount);
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector) {
        for (const int keyType : {KeyTypeA, KeyTypeB}) {
            if (const std::optional<Key> key = image.key(sector, keyType)) {
                values.push_back(valueOf(key->data()));
                (keyType == KeyTypeA ? sectors[std::size_t(sector)].keyA
                                     : sectors[std::size_t(sector)].keyB)
                        = key;
            }
        }
    }
    KeysResult result = listed(values);
    result.sectors = std::move(sectors);
    return result;
}

// Every trailer of a card of any size, the sectors past a 1K card's too: they are keys all
// the same.
KeysResult binaryImageKeys(std::string_view bytes)
{
    const forms::CardSize *size = forms::cardSizeOf(bytes.size());
    std::vector<std::uint64_t> values;
    std::vector<SectorKeys> sectors(std::size_t(size->sectors));
    for (int sector = 0; sector < size->sectors; ++sector) {
        const int trailer = forms::firstBlockOf(sector) + forms::blocksInSector(sector) - 1;
        const auto *block = reinterpret_cast<const std::uint8_t *>(bytes.data())
                            + trailer * cardlayout::BlockSize;
        for (const int keyType : {KeyTypeA, KeyTypeB}) {
            const std::uint8_t *key = block + keyOffset(keyType);
            if (std::all_of(key, key + cardlayout::KeySize, [](std::uint8_t b) { return b == 0; }))
                continue;
            values.push_back(valueOf(key));
            (keyType == KeyTypeA ? sectors[std::size_t(sector)].keyA
                                 : sectors[std::size_t(sector)].keyB)
                    = keyOf(valueOf(key));
        }
    }
    KeysResult result = listed(values);
    result.sectors = std::move(sectors);
    return result;
}

// A binary key file with as many keys as a card has keys: the other tools write one beside
// each dump, every key A, then every key B.
std::optional<int> sectorsOfKeyFile(std::size_t bytes)
{
    for (const int sectors : {5, 16, 32, 40}) {
        if (bytes == std::size_t(2 * sectors * cardlayout::KeySize))
            return sectors;
    }
    return std::nullopt;
}

KeysResult binaryKeys(std::string_view bytes)
{
    KeyStream stream(KeyStream::Form::Binary);
    stream.feed(bytes);
    KeysResult result = stream.finish();
    if (const std::optional<int> sectors = sectorsOfKeyFile(bytes.size())) {
        const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.data());
        for (int sector = 0; sector < *sectors; ++sector) {
            const std::uint8_t *keyA = data + sector * cardlayout::KeySize;
            const std::uint8_t *keyB = keyA + *sectors * cardlayout::KeySize;
            result.sectors.push_back({keyOf(valueOf(keyA)), keyOf(valueOf(keyB))});
        }
    }
    return result;
}

} // namespace

KeyStream::KeyStream(Form form)
    : m_form(form)
{}

void KeyStream::add(const std::uint8_t *bytes)
{
    m_keys.push_back(valueOf(bytes));
}

void KeyStream::line(std::string_view text)
{
    ++m_lineNumber;
    const std::string_view content = trimmed(withoutComment(text));
    if (content.empty())
        return;
    Key key{};
    if (hex::parse(content, key.data(), int(key.size())) == hex::Parse::Ok) {
        add(key.data());
        return;
    }
    if (m_skippedLines.size() < SkippedLinesNamed)
        m_skippedLines.push_back(m_lineNumber);
    ++m_skippedCount;
}

void KeyStream::feed(std::string_view piece)
{
    m_bytes += piece.size();
    if (m_form == Form::Binary) {
        m_rest.append(piece);
        const std::size_t whole = m_rest.size() - m_rest.size() % cardlayout::KeySize;
        for (std::size_t offset = 0; offset < whole; offset += cardlayout::KeySize)
            add(reinterpret_cast<const std::uint8_t *>(m_rest.data()) + offset);
        m_rest.erase(0, whole);
        return;
    }
    if (!m_started) {
        m_rest.append(piece);
        // The byte-order mark may itself come in pieces.
        if (m_rest.size() < 3 && std::string_view("\xEF\xBB\xBF").substr(0, m_rest.size()) == m_rest)
            return;
        m_started = true;
        m_rest = std::string(withoutBom(m_rest));
    } else {
        m_rest.append(piece);
    }
    // Lines end with LF, CRLF or CR; a CR at the very end may be the first half of a CRLF.
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = m_rest.find_first_of("\r\n", begin);
        if (end == std::string::npos || (m_rest[end] == '\r' && end + 1 == m_rest.size()))
            break;
        line(std::string_view(m_rest).substr(begin, end - begin));
        begin = m_rest.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
    }
    m_rest.erase(0, begin);
}

KeysResult KeyStream::finish()
{
    if (m_form == Form::Binary) {
        if (!m_rest.empty() || m_bytes == 0)
            return failedKeys(messages::fill(messages::keyFileSize, m_bytes));
        return listed(m_keys);
    }
    if (!m_started)
        m_rest = std::string(withoutBom(m_rest));
    // The last line: one that ended with a CR, or had no line end.
    if (!m_rest.empty())
        line(std::string_view(m_rest).substr(0, m_rest.size() - (m_rest.back() == '\r' ? 1 : 0)));
    m_rest.clear();
    if (m_keys.empty() && m_skippedCount > 0)
        return failedKeys(messages::fill(messages::keyLine, m_skippedLines.front()));
    KeysResult result = listed(m_keys);
    result.skippedCount = m_skippedCount;
    result.skippedLines = m_skippedLines;
    return result;
}

KeysResult parseKeyText(std::string_view text)
{
    KeyStream stream(KeyStream::Form::Text);
    stream.feed(text);
    return stream.finish();
}

KeysResult readKeys(std::string_view bytes, std::string_view name)
{
    const std::optional<Format> named = formatOfName(name);
    const bool text = looksLikeText(bytes);
    if (named != Format::Binary && text) {
        std::optional<Format> image = formatOfContent(bytes);
        if (named && (!image || image == Format::Eml))
            image = named;
        if (image) {
            const ReadResult read = readAs(*image, bytes);
            if (!read.image)
                return failedKeys(read.error);
            return imageKeys(*read.image);
        }
        KeysResult keys = parseKeyText(bytes);
        // Bytes that are no UTF-8 text, such as keys of 0xFF, may still be binary keys.
        if (keys.keys || isUtf8(bytes))
            return keys;
    }
    // A key list in text that was given a binary name, before its length is taken for six
    // bytes a key: binary keys are next to never lines of twelve hex digits.
    if (text) {
        KeysResult keys = parseKeyText(bytes);
        if (keys.keys)
            return keys;
    }
    if (isCardSize(bytes.size()))
        return binaryImageKeys(bytes);
    if (!bytes.empty() && bytes.size() % cardlayout::KeySize == 0)
        return binaryKeys(bytes);
    return failedKeys(messages::fill(messages::keyFileSize, bytes.size()));
}

std::string writeKeyText(const std::vector<Key> &keys, std::string_view comment)
{
    std::string text;
    text.reserve(keys.size() * (2 * cardlayout::KeySize + 1) + comment.size() + 3);
    if (!comment.empty()) {
        text += "# ";
        text += comment;
        text += '\n';
    }
    for (const Key &key : keys) {
        hex::append(text, key.data(), int(key.size()));
        text += '\n';
    }
    return text;
}

std::string writeKeyBinary(const std::vector<SectorKeys> &sectors)
{
    std::string bytes;
    for (const bool keyA : {true, false}) {
        for (const SectorKeys &sector : sectors) {
            const Key key = (keyA ? sector.keyA : sector.keyB).value_or(Key{});
            bytes.append(reinterpret_cast<const char *>(key.data()), key.size());
        }
    }
    return bytes;
}

} // namespace mifare::cardfile
