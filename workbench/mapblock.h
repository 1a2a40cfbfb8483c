#pragma once

#include "card/cardimage.h"

namespace mifare {

// A block of the map wherever the image keeps it: among a 1K card's 64 blocks, which every
// card job works with, or after them, in a 2K or 4K card's file, whose sectors from 32 on have
// sixteen blocks each.
namespace mapblock {

struct View
{
    Block bytes{};
    quint16 mask = 0;
    int block = 0;
    int sector = 0;
    // The block's place in its sector, and the sector's blocks (4 or 16).
    int row = 0;
    int rows = cardlayout::BlocksPerSector;

    bool trailer() const { return row == rows - 1; }
    bool known(int byte) const { return (mask >> byte & 1) != 0; }
    // Beyond a 1K card's blocks: only looked at.
    bool beyond() const { return block >= cardlayout::BlockCount; }
};

// The blocks of a card of that many sectors (5, 16, 32 or 40).
int blockCount(int sectors);
int sectorOf(int block);
int firstBlockOf(int sector);
int blocksInSector(int sector);
// The sectors the image shows: 16, or a larger card's as its file has them.
int sectorsOf(const CardImage &image, int oneKSectors);

View at(const CardImage &image, int block);

} // namespace mapblock

} // namespace mifare
