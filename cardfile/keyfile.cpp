#include "cardfile/keyfile.h"

#include "cardfile/cardfile.h"
#include "cardfile/forms.h"
#include "cardfile/lines.h"
#include "cardfile/messages.h"
#include "protocol/hex.h"

#include <algorithm>
#include <unordered_set>

namespace mifare::cardfile {

namespace {

// The keys in the order they come, each once. A key file of some megabytes holds hundreds of
// thousands of keys: a set of their 48 bits finds the ones seen in constant time.
class KeyList
{
public:
    void add(const Key &key)
    {
        std::uint64_t bits = 0;
        for (const std::uint8_t byte : key)
            bits = bits << 8 | byte;
        if (m_seen.insert(bits).second)
            m_keys.push_back(key);
    }
    void reserve(std::size_t count)
    {
        m_keys.reserve(count);
        m_seen.reserve(count);
    }
    std::vector<Key> take() { return std::move(m_keys); }

private:
    std::vector<Key> m_keys;
    std::unordered_set<std::uint64_t> m_seen;
};

KeysResult keysOf(KeyList &list)
{
    KeysResult result;
    result.keys = list.take();
    return result;
}

KeysResult failedKeys(std::string error)
{
    KeysResult result;
    result.error = std::move(error);
    return result;
}

KeysResult imageKeys(const Image &image)
{
    KeyList list;
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector) {
        for (const int keyType : {KeyTypeA, KeyTypeB}) {
            if (const std::optional<Key> key = image.key(sector, keyType))
                list.add(*key);
        }
    }
    return keysOf(list);
}

// Every trailer of a card of any size, the sectors past a 1K card's too: they are keys all
// the same.
KeysResult binaryImageKeys(std::string_view bytes)
{
    const forms::CardSize *size = forms::cardSizeOf(bytes.size());
    KeyList list;
    for (int sector = 0; sector < size->sectors; ++sector) {
        const int trailer = forms::firstBlockOf(sector) + forms::blocksInSector(sector) - 1;
        const auto *block = reinterpret_cast<const std::uint8_t *>(bytes.data())
                            + trailer * cardlayout::BlockSize;
        for (const int keyType : {KeyTypeA, KeyTypeB}) {
            Key key{};
            std::copy_n(block + keyOffset(keyType), key.size(), key.begin());
            if (std::any_of(key.begin(), key.end(), [](std::uint8_t b) { return b != 0; }))
                list.add(key);
        }
    }
    return keysOf(list);
}

KeysResult binaryKeys(std::string_view bytes)
{
    KeyList list;
    list.reserve(bytes.size() / cardlayout::KeySize);
    for (std::size_t offset = 0; offset < bytes.size(); offset += cardlayout::KeySize) {
        Key key{};
        std::copy_n(reinterpret_cast<const std::uint8_t *>(bytes.data()) + offset,
                    key.size(),
                    key.begin());
        list.add(key);
    }
    return keysOf(list);
}

} // namespace

KeysResult parseKeyText(std::string_view text)
{
    KeyList list;
    // About 13 bytes a key: one line each.
    list.reserve(text.size() / 13 + 1);
    LineReader lines(text);
    for (Line line; lines.next(line);) {
        const std::string_view content = trimmed(withoutComment(line.text));
        if (content.empty())
            continue;
        Key key{};
        if (hex::parse(content, key.data(), int(key.size())) != hex::Parse::Ok)
            return failedKeys(messages::fill(messages::keyLine, line.number));
        list.add(key);
    }
    return keysOf(list);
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

} // namespace mifare::cardfile
