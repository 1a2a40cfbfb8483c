#include "cardfile/forms.h"
#include "cardfile/messages.h"

#include <algorithm>
#include <array>

namespace mifare::cardfile::forms {

namespace {

constexpr std::array<CardSize, 4> CardSizes{{
        {"Mini", 320, 5},
        {"1K", 1024, 16},
        {"2K", 2048, 32},
        {"4K", 4096, 40},
}};

bool allZero(const std::uint8_t *bytes, std::size_t count)
{
    return std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b == 0; });
}

} // namespace

} // namespace mifare::cardfile::forms

namespace mifare::cardfile {

int blocksInSector(int sector)
{
    return sector < forms::SmallSectors ? cardlayout::BlocksPerSector : forms::LargeSectorBlocks;
}

int firstBlockOf(int sector)
{
    if (sector < forms::SmallSectors)
        return sector * cardlayout::BlocksPerSector;
    return forms::SmallSectors * cardlayout::BlocksPerSector
           + (sector - forms::SmallSectors) * forms::LargeSectorBlocks;
}

int blocksOfCard(int sectors)
{
    return firstBlockOf(sectors);
}

} // namespace mifare::cardfile

namespace mifare::cardfile::forms {

ReadResult failed(std::string error)
{
    ReadResult result;
    result.error = std::move(error);
    return result;
}

const CardSize *cardSizeOf(std::size_t bytes)
{
    const auto found = std::find_if(CardSizes.begin(), CardSizes.end(), [&](const CardSize &s) {
        return std::size_t(s.bytes) == bytes;
    });
    return found == CardSizes.end() ? nullptr : &*found;
}

int sectorsBeyondFor(int highestBlock)
{
    if (highestBlock < cardlayout::BlockCount)
        return 0;
    return highestBlock < firstBlockOf(SmallSectors) ? SmallSectors : MaxSectors;
}

void keepBeyond(Beyond &beyond, int block, const Block &data, Mask mask)
{
    const std::size_t index = std::size_t(block - cardlayout::BlockCount);
    if (beyond.blocks.size() <= index) {
        beyond.blocks.resize(index + 1);
        beyond.masks.resize(index + 1);
    }
    beyond.blocks[index] = data;
    beyond.masks[index] = mask;
    beyond.sectors = std::max(beyond.sectors, sectorsBeyondFor(block));
}

void applyBinaryRule(Beyond &beyond, const ReadOptions &options)
{
    if (beyond.sectors == 0)
        return;
    const std::size_t count = std::size_t(blocksOfCard(beyond.sectors) - cardlayout::BlockCount);
    beyond.blocks.resize(count);
    beyond.masks.resize(count);
    for (int sector = cardlayout::SectorCount; sector < beyond.sectors; ++sector) {
        const std::size_t first = std::size_t(firstBlockOf(sector) - cardlayout::BlockCount);
        const std::size_t rows = std::size_t(blocksInSector(sector));
        bool whole = true;
        bool zeros = true;
        for (std::size_t row = 0; row < rows; ++row) {
            whole = whole && beyond.masks[first + row] == AllKnown;
            zeros = zeros && allZero(beyond.blocks[first + row].data(), cardlayout::BlockSize);
        }
        if (whole && zeros) {
            for (std::size_t row = 0; row < rows; ++row)
                beyond.masks[first + row] = 0;
            continue;
        }
        const std::size_t trailer = first + rows - 1;
        if (options.zeroKeysAreKeys || beyond.masks[trailer] != AllKnown)
            continue;
        for (const int keyType : {KeyTypeA, KeyTypeB}) {
            if (allZero(beyond.blocks[trailer].data() + keyOffset(keyType), cardlayout::KeySize))
                beyond.masks[trailer] &= Mask(~bytesMask(keyOffset(keyType), cardlayout::KeySize));
        }
    }
}

void noteSize(const CardSize &size, std::vector<std::string> &notes)
{
    if (size.sectors < cardlayout::SectorCount)
        notes.push_back(std::string(messages::miniNote));
    else if (size.sectors > cardlayout::SectorCount)
        notes.push_back(messages::fill(messages::largerNote, size.name));
}

void noteHighestBlock(int highest, std::vector<std::string> &notes)
{
    constexpr int MiniBlocks = 20;
    constexpr int TwoKBlocks = 128;
    if (highest >= 0 && highest < MiniBlocks)
        notes.push_back(std::string(messages::miniNote));
    else if (highest >= cardlayout::BlockCount)
        notes.push_back(messages::fill(messages::largerNote, highest < TwoKBlocks ? "2K" : "4K"));
}

void applyBinaryRule(Image &image, const ReadOptions &options, int sectors)
{
    for (int sector = 0; sector < sectors; ++sector) {
        bool whole = true;
        bool zeros = true;
        for (int row = 0; row < cardlayout::BlocksPerSector; ++row) {
            const int index = cardlayout::blockOf(sector, row);
            whole = whole && image.isKnown(index);
            zeros = zeros && allZero(image.block(index).data(), cardlayout::BlockSize);
        }
        // That is how an unknown sector is written, and no sector a card lets be read has a
        // trailer of zeros.
        if (whole && zeros) {
            for (int row = 0; row < cardlayout::BlocksPerSector; ++row)
                image.forget(cardlayout::blockOf(sector, row));
            continue;
        }
        const int trailer = cardlayout::trailerOf(sector);
        if (options.zeroKeysAreKeys || !image.isKnown(trailer))
            continue;
        for (const int keyType : {KeyTypeA, KeyTypeB}) {
            if (allZero(image.block(trailer).data() + keyOffset(keyType), cardlayout::KeySize))
                image.setKey(sector, keyType, std::nullopt);
        }
    }
}

std::string binaryBytes(const Image &image)
{
    std::string bytes;
    bytes.reserve(cardlayout::BlockCount * cardlayout::BlockSize);
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector) {
        const bool known = image.sectorKnown(sector);
        for (int row = 0; row < cardlayout::BlocksPerSector; ++row) {
            Block block = known ? image.block(cardlayout::blockOf(sector, row)) : Block{};
            // The form has zeros for a key nobody knows, and nothing for part of one: the
            // bytes that were known, with zeros between them, would read back as a key.
            for (const int keyType : {KeyTypeA, KeyTypeB}) {
                if (known && row == cardlayout::TrailerRow && !image.keyKnown(sector, keyType))
                    std::fill_n(block.begin() + keyOffset(keyType), cardlayout::KeySize, 0);
            }
            bytes.append(reinterpret_cast<const char *>(block.data()), block.size());
        }
    }
    return bytes;
}

ReadResult readBinary(std::string_view bytes, const ReadOptions &options)
{
    const CardSize *size = cardSizeOf(bytes.size());
    if (!size)
        return failed(messages::fill(messages::notCardSize, bytes.size()));
    ReadResult result;
    Image image;
    const int sectors = std::min(size->sectors, cardlayout::SectorCount);
    const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.data());
    for (int index = 0; index < sectors * cardlayout::BlocksPerSector; ++index) {
        Block block;
        std::copy_n(data + index * cardlayout::BlockSize, block.size(), block.begin());
        image.setBlock(index, block);
    }
    applyBinaryRule(image, options, sectors);
    for (int index = cardlayout::BlockCount; index < blocksOfCard(size->sectors); ++index) {
        Block block;
        std::copy_n(data + index * cardlayout::BlockSize, block.size(), block.begin());
        keepBeyond(result.beyond, index, block, AllKnown);
    }
    applyBinaryRule(result.beyond, options);
    noteSize(*size, result.notes);
    result.image = image;
    return result;
}

} // namespace mifare::cardfile::forms
