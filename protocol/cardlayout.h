#pragma once

// How a MIFARE Classic 1K card is laid out, for the program and the simulated reader alike:
// 16 sectors of 4 blocks of 16 bytes, the last block of each sector its trailer (key A,
// access bytes, key B). Plain C++ on purpose: the simulator has no Qt.

namespace mifare::cardlayout {

inline constexpr int SectorCount = 16;
inline constexpr int BlocksPerSector = 4;
inline constexpr int BlockCount = SectorCount * BlocksPerSector;
inline constexpr int BlockSize = 16;
inline constexpr int KeySize = 6;
// The row of a sector's trailer among its blocks.
inline constexpr int TrailerRow = BlocksPerSector - 1;
// Where a trailer keeps its parts: key A, the three access bytes and the byte after them, key B.
inline constexpr int KeyAOffset = 0;
inline constexpr int AccessOffset = KeySize;
inline constexpr int AccessSize = 4;
inline constexpr int KeyBOffset = AccessOffset + AccessSize;

constexpr int blockOf(int sector, int row)
{
    return sector * BlocksPerSector + row;
}

constexpr int sectorOf(int block)
{
    return block / BlocksPerSector;
}

// A block's row within its sector.
constexpr int rowOf(int block)
{
    return block % BlocksPerSector;
}

constexpr int trailerOf(int sector)
{
    return blockOf(sector, TrailerRow);
}

constexpr bool isTrailer(int block)
{
    return block % BlocksPerSector == TrailerRow;
}

} // namespace mifare::cardlayout
