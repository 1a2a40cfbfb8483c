#include "workbench/mapblock.h"

#include "cardfile/cardfile.h"

namespace mifare::mapblock {

int blockCount(int sectors)
{
    return cardfile::blocksOfCard(sectors);
}

int firstBlockOf(int sector)
{
    return cardfile::firstBlockOf(sector);
}

int blocksInSector(int sector)
{
    return cardfile::blocksInSector(sector);
}

int sectorOf(int block)
{
    int sector = 0;
    while (firstBlockOf(sector + 1) <= block)
        ++sector;
    return sector;
}

int sectorsOf(const CardImage &image, int oneKSectors)
{
    return image.beyond().sectors > 0 ? image.beyond().sectors : oneKSectors;
}

View at(const CardImage &image, int block)
{
    View view;
    view.block = block;
    view.sector = sectorOf(block);
    view.row = block - firstBlockOf(view.sector);
    view.rows = blocksInSector(view.sector);
    if (block < cardlayout::BlockCount) {
        view.bytes = image.block(block);
        view.mask = image.knownMask(block);
        return view;
    }
    const std::size_t index = std::size_t(block - cardlayout::BlockCount);
    const cardfile::Beyond &beyond = image.beyond();
    if (index < beyond.blocks.size()) {
        view.bytes = beyond.blocks[index];
        view.mask = beyond.masks[index];
    }
    return view;
}

} // namespace mifare::mapblock
