#include "cardfile/forms.h"
#include "cardfile/json.h"
#include "cardfile/lines.h"
#include "cardfile/messages.h"
#include "protocol/hex.h"

#include <algorithm>
#include <array>

namespace mifare::cardfile::forms {

namespace {

constexpr std::string_view FileTypes[] = {"mfc v2", "mfcard"};
constexpr std::string_view KeyNames[] = {"KeyA", "KeyB"};

// A decimal number as the blocks and sectors are named: no sign, no leading zero; -1 when not.
int numberOf(std::string_view name, int limit)
{
    const int number = decimalOf(name, false);
    return number < limit ? number : -1;
}

// Blocks and keys as the other tools write them; a UID of a 7 or 10 byte card is no serial
// number this reader can answer with, so only a 4-byte one is kept.
std::optional<std::optional<Uid>> uidOf(const json::Value &value)
{
    if (!value.isString() || !hex::isHex(value.text))
        return std::nullopt;
    const std::size_t size = value.text.size();
    if (size != 8 && size != 14 && size != 20)
        return std::nullopt;
    if (size != 8)
        return std::optional<Uid>();
    Uid uid{};
    hex::parse(value.text, uid.data(), int(uid.size()));
    return std::optional<Uid>(uid);
}

std::string hexOf(const std::uint8_t *bytes, int count)
{
    std::string out;
    hex::append(out, bytes, count);
    return out;
}

} // namespace

namespace {

// A key the tool names for a sector beyond a 1K card's, into its trailer there: known as given,
// or not known at all.
void keepBeyondKey(Beyond &beyond, int sector, int keyType, const std::optional<Key> &key)
{
    const std::size_t trailer = std::size_t(firstBlockOf(sector) + blocksInSector(sector) - 1
                                            - cardlayout::BlockCount);
    if (trailer >= beyond.blocks.size())
        return;
    const Mask keyBytes = bytesMask(keyOffset(keyType), cardlayout::KeySize);
    if (!key) {
        beyond.masks[trailer] &= Mask(~keyBytes);
        return;
    }
    std::copy(key->begin(), key->end(), beyond.blocks[trailer].begin() + keyOffset(keyType));
    beyond.masks[trailer] |= keyBytes;
}

} // namespace

ReadResult readJson(std::string_view text, const ReadOptions &options)
{
    std::string error;
    const std::optional<json::Value> root = json::parse(text, error);
    if (!root)
        return failed(error);
    if (!root->isObject())
        return failed(std::string(messages::jsonNotObject));

    const json::Value *fileType = root->member("FileType");
    if (!fileType)
        return failed(std::string(messages::jsonNoFileType));
    if (!fileType->isString()
        || std::find(std::begin(FileTypes), std::end(FileTypes), fileType->text)
                   == std::end(FileTypes)) {
        return failed(messages::fill(messages::jsonFileType,
                                     fileType->line,
                                     messages::quoted(fileType->isString() ? fileType->text : "…")));
    }

    Image image;
    Beyond beyond;
    if (const json::Value *card = root->member("Card")) {
        if (!card->isObject())
            return failed(messages::fill(messages::jsonNotAnObject, card->line, "Card"));
        if (const json::Value *uidValue = card->member("UID")) {
            const std::optional<std::optional<Uid>> uid = uidOf(*uidValue);
            if (!uid)
                return failed(messages::fill(messages::jsonUid, uidValue->line));
            image.setHeaderUid(*uid);
        }
    }

    const json::Value *blocks = root->member("blocks");
    if (!blocks)
        return failed(std::string(messages::jsonNoBlocks));
    if (!blocks->isObject())
        return failed(messages::fill(messages::jsonNotAnObject, blocks->line, "blocks"));
    // As the file has them, before zeros are taken for unknown: a key of SectorKeys is
    // checked against these.
    std::array<std::optional<Block>, cardlayout::BlockCount> given;
    int highest = -1;
    for (std::size_t i = 0; i < blocks->items.size(); ++i) {
        const json::Value &value = blocks->items[i];
        const int number = numberOf(blocks->names[i], MaxBlocks);
        if (number < 0) {
            return failed(messages::fill(messages::jsonBlockNumber,
                                         value.line,
                                         messages::quoted(blocks->names[i])));
        }
        Block block{};
        if (!value.isString()
            || hex::parse(value.text, block.data(), cardlayout::BlockSize) != hex::Parse::Ok)
            return failed(messages::fill(messages::jsonBlockData, value.line, number));
        highest = std::max(highest, number);
        if (number < cardlayout::BlockCount) {
            given[number] = block;
            image.setBlock(number, block);
        } else {
            keepBeyond(beyond, number, block, AllKnown);
        }
    }
    applyBinaryRule(image, options, cardlayout::SectorCount);
    applyBinaryRule(beyond, options);

    // The tool's own word on each key, which the binary blocks cannot give: null when it was
    // not found.
    if (const json::Value *sectorKeys = root->member("SectorKeys")) {
        if (!sectorKeys->isObject())
            return failed(messages::fill(messages::jsonNotAnObject, sectorKeys->line, "SectorKeys"));
        for (std::size_t i = 0; i < sectorKeys->items.size(); ++i) {
            const json::Value &entry = sectorKeys->items[i];
            const int sector = numberOf(sectorKeys->names[i], MaxSectors);
            if (sector < 0) {
                return failed(messages::fill(messages::jsonSectorNumber,
                                             entry.line,
                                             messages::quoted(sectorKeys->names[i])));
            }
            if (!entry.isObject()) {
                return failed(
                        messages::fill(messages::jsonNotAnObject, entry.line, sectorKeys->names[i]));
            }
            for (const int keyType : {KeyTypeA, KeyTypeB}) {
                const std::string_view name = KeyNames[keyType];
                const json::Value *value = entry.member(name);
                std::optional<Key> key;
                if (value && !value->isNull()) {
                    key.emplace();
                    if (!value->isString()
                        || hex::parse(value->text, key->data(), int(key->size())) != hex::Parse::Ok)
                        return failed(messages::fill(messages::jsonKey, value->line, sector, name));
                }
                if (sector >= cardlayout::SectorCount) {
                    keepBeyondKey(beyond, sector, keyType, key);
                    continue;
                }
                const int trailer = cardlayout::trailerOf(sector);
                if (key && given[trailer]) {
                    const auto *inBlock = given[trailer]->data() + keyOffset(keyType);
                    const bool zeros = std::all_of(inBlock, inBlock + key->size(), [](auto b) {
                        return b == 0;
                    });
                    if (!zeros && !std::equal(key->begin(), key->end(), inBlock)) {
                        return failed(messages::fill(messages::jsonKeyDisagrees,
                                                     value->line,
                                                     sector,
                                                     name,
                                                     trailer));
                    }
                }
                image.setKey(sector, keyType, key);
            }
        }
    }

    ReadResult result;
    noteHighestBlock(highest, result.notes);
    result.image = image;
    result.beyond = std::move(beyond);
    return result;
}

std::string writeJson(const Image &image)
{
    const std::string bytes = binaryBytes(image);
    std::string out = "{\n  \"Created\": \"mifare-rw\",\n  \"FileType\": \"mfc v2\",\n";
    if (const std::optional<Uid> uid = image.uid())
        out += "  \"Card\": {\n    \"UID\": \"" + hexOf(uid->data(), int(uid->size()))
               + "\"\n  },\n";
    out += "  \"blocks\": {\n";
    for (int index = 0; index < cardlayout::BlockCount; ++index) {
        out += "    \"" + std::to_string(index) + "\": \""
               + hexOf(reinterpret_cast<const std::uint8_t *>(bytes.data())
                               + index * cardlayout::BlockSize,
                       cardlayout::BlockSize)
               + (index + 1 < cardlayout::BlockCount ? "\",\n" : "\"\n");
    }
    out += "  },\n  \"SectorKeys\": {\n";
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector) {
        out += "    \"" + std::to_string(sector) + "\": {\n";
        for (const int keyType : {KeyTypeA, KeyTypeB}) {
            const std::optional<Key> key = image.key(sector, keyType);
            out += "      \"" + std::string(KeyNames[keyType]) + "\": "
                   + (key ? '"' + hexOf(key->data(), int(key->size())) + '"' : "null") + ",\n";
        }
        const Block &trailer = image.block(cardlayout::trailerOf(sector));
        out += "      \"AccessConditions\": "
               + (image.sectorKnown(sector)
                          ? '"' + hexOf(trailer.data() + AccessOffset, AccessSize) + '"'
                          : std::string("null"))
               + "\n    }" + (sector + 1 < cardlayout::SectorCount ? ",\n" : "\n");
    }
    out += "  }\n}\n";
    return out;
}

} // namespace mifare::cardfile::forms
