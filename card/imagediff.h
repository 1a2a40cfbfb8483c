#pragma once

#include "card/cardimage.h"
#include "card/wholecard.h"

#include <QList>

namespace mifare {

// Two card images block by block, as a compare of a card with a file does it: only the bytes
// both sides know are compared, so a file that does not know a key differs from none.
namespace imagediff {

// The blocks that differ, left as the card side of each difference and right as the file
// side; a block one side does not know at all is not a difference.
QList<WholeCard::Difference> of(const CardImage &left, const CardImage &right);
// The same for a 2K or 4K card's blocks after the first 64, where both sides have them.
QList<WholeCard::Difference> beyond(const CardImage &left, const CardImage &right);
// The sectors one side knows something of and the other knows nothing of.
QList<int> sectorsKnownToOneSide(const CardImage &left, const CardImage &right);

} // namespace imagediff

} // namespace mifare
