#include "card/imagediff.h"

namespace mifare::imagediff {

QList<WholeCard::Difference> of(const CardImage &left, const CardImage &right)
{
    QList<WholeCard::Difference> differences;
    for (int block = 0; block < cardlayout::BlockCount; ++block) {
        const quint16 both = left.knownMask(block) & right.knownMask(block);
        const Block &l = left.block(block);
        const Block &r = right.block(block);
        bool differs = false;
        for (int i = 0; i < cardlayout::BlockSize; ++i)
            differs = differs || (both >> i & 1 && l[i] != r[i]);
        if (differs)
            differences.append({block, l, r, left.knownMask(block), right.knownMask(block)});
    }
    return differences;
}

QList<WholeCard::Difference> beyond(const CardImage &left, const CardImage &right)
{
    QList<WholeCard::Difference> differences;
    const cardfile::Beyond &l = left.beyond();
    const cardfile::Beyond &r = right.beyond();
    const std::size_t count = std::min(l.blocks.size(), r.blocks.size());
    for (std::size_t i = 0; i < count; ++i) {
        const quint16 both = l.masks[i] & r.masks[i];
        bool differs = false;
        for (int b = 0; b < cardlayout::BlockSize; ++b)
            differs = differs
                      || (both >> b & 1
                          && l.blocks[i][std::size_t(b)] != r.blocks[i][std::size_t(b)]);
        if (differs) {
            differences.append({cardlayout::BlockCount + int(i),
                                l.blocks[i],
                                r.blocks[i],
                                l.masks[i],
                                r.masks[i]});
        }
    }
    return differences;
}

QList<int> sectorsKnownToOneSide(const CardImage &left, const CardImage &right)
{
    QList<int> sectors;
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector) {
        bool leftKnows = false;
        bool rightKnows = false;
        for (int row = 0; row < cardlayout::BlocksPerSector; ++row) {
            const int block = cardlayout::blockOf(sector, row);
            leftKnows = leftKnows || left.knownMask(block) != 0;
            rightKnows = rightKnows || right.knownMask(block) != 0;
        }
        if (leftKnows != rightKnows)
            sectors.append(sector);
    }
    return sectors;
}

} // namespace mifare::imagediff
