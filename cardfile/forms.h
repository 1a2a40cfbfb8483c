#pragma once

#include "cardfile/cardfile.h"

#include <cstdint>
#include <string_view>

// The reader and writer of each form, behind cardfile.h; and what the forms that cannot say
// "unknown" share.
namespace mifare::cardfile::forms {

// The largest card, a 4K one, whose sectors from 32 on have sixteen blocks.
inline constexpr int MaxSectors = 40;
inline constexpr int MaxBlocks = 256;
inline constexpr int SmallSectors = 32;
inline constexpr int LargeSectorBlocks = 16;

struct CardSize
{
    std::string_view name;
    int bytes = 0;
    int sectors = 0;
};

// Nothing for a size no card has.
const CardSize *cardSizeOf(std::size_t bytes);
// The first 32 sectors of every card size have four blocks; from sector 32 on a 4K card's have
// sixteen.
using cardfile::blocksInSector;
using cardfile::firstBlockOf;
// The sectors of a card whose file names blocks up to the highest one: 32 or 40, 0 for a card
// of no more than 64 blocks.
int sectorsBeyondFor(int highestBlock);
// Keeps a block after the first 64 in what the result holds beyond a 1K card.
void keepBeyond(Beyond &beyond, int block, const Block &data, Mask mask);
// The binary rule for the sectors beyond a 1K card: a sector of zeros is unknown, and so is a key
// of zeros unless zeros are keys.
void applyBinaryRule(Beyond &beyond, const ReadOptions &options);
// What the reader tells about a card that is not 1K.
void noteSize(const CardSize &size, std::vector<std::string> &notes);
// The same for a text form that names its blocks, by the highest it names.
void noteHighestBlock(int highest, std::vector<std::string> &notes);

// A binary image's sectors of 64 zero bytes are unknown, and so are the zero keys of its
// trailers, unless the options say zeros are keys. Sectors whose four blocks are not all
// known are left as they are.
void applyBinaryRule(Image &image, const ReadOptions &options, int sectors);
// The image's first 1024 bytes, sector by sector, as the binary rule reads them back.
std::string binaryBytes(const Image &image);

ReadResult readBinary(std::string_view bytes, const ReadOptions &options);
ReadResult readMct(std::string_view text);
ReadResult readEml(std::string_view text, const ReadOptions &options);
ReadResult readJson(std::string_view text, const ReadOptions &options);
ReadResult readNfc(std::string_view text);

std::string writeMct(const Image &image);
std::string writeEml(const Image &image);
std::string writeJson(const Image &image);

ReadResult failed(std::string error);

} // namespace mifare::cardfile::forms
