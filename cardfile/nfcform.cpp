#include "cardfile/forms.h"
#include "cardfile/lines.h"
#include "cardfile/messages.h"
#include "protocol/hex.h"

#include <algorithm>
#include <array>

namespace mifare::cardfile::forms {

namespace {

constexpr std::string_view BlockPrefix = "Block ";
constexpr std::string_view UnknownByte = "??";

std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while ((start = text.find_first_not_of(" \t", start)) != text.npos) {
        const std::size_t end = std::min(text.find_first_of(" \t", start), text.size());
        out.push_back(text.substr(start, end - start));
        start = end;
    }
    return out;
}

// The block number of a "Block N" name; -1 when it is none.
int blockNumber(std::string_view digits)
{
    const int number = decimalOf(digits);
    return number < MaxBlocks ? number : -1;
}

} // namespace

ReadResult readNfc(std::string_view text)
{
    Image image;
    Beyond beyond;
    std::array<int, MaxBlocks> blockLine{};
    int highest = -1;
    std::string_view cardType;
    bool anyBlock = false;
    LineReader lines(text);
    for (Line line; lines.next(line);) {
        const std::string_view content = trimmed(line.text);
        if (content.empty() || content[0] == '#')
            continue;
        const std::size_t colon = content.find(':');
        if (colon == content.npos)
            return failed(messages::fill(messages::nfcNotField, line.number));
        const std::string_view name = trimmed(content.substr(0, colon));
        const std::string_view value = trimmed(content.substr(colon + 1));

        if (startsWith(name, BlockPrefix)) {
            const int number = blockNumber(trimmed(name.substr(BlockPrefix.size())));
            if (number < 0)
                return failed(messages::fill(messages::nfcBlockNumber, line.number));
            if (blockLine[number] != 0) {
                return failed(messages::fill(messages::nfcBlockTwice,
                                             line.number,
                                             number,
                                             blockLine[number]));
            }
            blockLine[number] = line.number;
            const std::vector<std::string_view> bytes = words(value);
            if (bytes.size() != std::size_t(cardlayout::BlockSize))
                return failed(messages::fill(messages::nfcBlock, line.number));
            Block block{};
            Mask mask = 0;
            for (int i = 0; i < cardlayout::BlockSize; ++i) {
                if (bytes[i] == UnknownByte)
                    continue;
                if (hex::parse(bytes[i], &block[i], 1) != hex::Parse::Ok)
                    return failed(messages::fill(messages::nfcBlock, line.number));
                mask |= Mask(1u << i);
            }
            anyBlock = true;
            highest = std::max(highest, number);
            if (number < cardlayout::BlockCount)
                image.setBlock(number, block, mask);
            else
                keepBeyond(beyond, number, block, mask);
        } else if (name == "Device type") {
            if (value != "Mifare Classic")
                return failed(
                        messages::fill(messages::nfcDevice, line.number, messages::quoted(value)));
        } else if (name == "UID") {
            const std::vector<std::string_view> bytes = words(value);
            if (bytes.size() != 4 && bytes.size() != 7 && bytes.size() != 10)
                return failed(messages::fill(messages::nfcUid, line.number));
            Uid uid{};
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                std::uint8_t byte = 0;
                if (hex::parse(bytes[i], &byte, 1) != hex::Parse::Ok)
                    return failed(messages::fill(messages::nfcUid, line.number));
                if (i < uid.size())
                    uid[i] = byte;
            }
            // A 7 or 10 byte UID is no serial number this reader can answer with.
            image.setHeaderUid(bytes.size() == uid.size() ? std::optional<Uid>(uid) : std::nullopt);
        } else if (name == "Mifare Classic type") {
            cardType = value;
        }
    }
    if (!anyBlock)
        return failed(std::string(messages::nfcNoBlocks));

    if (beyond.sectors > 0) {
        if (cardType == "4K")
            beyond.sectors = MaxSectors;
        const std::size_t count = std::size_t(blocksOfCard(beyond.sectors) - cardlayout::BlockCount);
        beyond.blocks.resize(count);
        beyond.masks.resize(count);
    }
    ReadResult result;
    result.beyond = std::move(beyond);
    if (cardType == "MINI" || cardType == "Mini")
        result.notes.push_back(std::string(messages::miniNote));
    else if (cardType == "2K" || cardType == "4K")
        result.notes.push_back(messages::fill(messages::largerNote, cardType));
    else if (cardType.empty())
        noteHighestBlock(highest, result.notes);
    result.image = image;
    return result;
}

} // namespace mifare::cardfile::forms
