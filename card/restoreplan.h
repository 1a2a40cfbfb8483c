#pragma once

#include "card/cardimage.h"
#include "protocol/card.h"
#include "protocol/cardlayout.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace mifare {

// What a restore may do beyond writing the image's data blocks back.
struct RestoreOptions
{
    bool trailers = false;
    // Write to a card whose serial number is not the image's, or to any card when the image
    // does not know block 0.
    bool anyCard = false;
    // Write trailers whose access bits no key can ever change again.
    bool permanentTrailers = false;
    // Write block 0 first, onto a card whose UID can be changed: the card becomes the image's.
    // A block 0 that would leave such a card unreadable is refused unless force.
    bool block0 = false;
    bool force = false;
    // Open each sector with the image's own keys first, as the card the image came from wants;
    // for cards that do not have them yet (a batch of new cards) they come last.
    bool imageKeysFirst = true;
};

// What a restore of an image will write, what it leaves as it is on the card and why, worked
// out from the image and the options alone, before anything is sent: the command line and the
// windows show it before they connect, and the restore carries it out.
struct RestorePlan
{
    struct Finding
    {
        enum class Kind {
            BlockingTrailer,  // access bits that disagree with their inverted copies would block
                              // the sector for good: the image is refused
            KeysUnknown,      // a trailer whose keys are not both known: left as it is
            PartlyKnown,      // a data block the image knows only in part: left as it is
            NothingToWrite,   // refused
            PermanentTrailer, // access bits no key could change again: only with consent
            NoBlock0,         // block 0 asked for, and the image does not know it: refused
            Block0Problem,    // a block 0 a UID-changeable card would not survive: only forced
        };
        Finding(Kind kind, int block, QString line, QString question = {})
            : kind(kind)
            , block(block)
            , line(std::move(line))
            , question(std::move(question))
        {}

        Kind kind;
        int block = -1;
        // The line that says it, as the log and the command line show it.
        QString line;
        // Where the user may allow it: the question the window asks.
        QString question;
    };

    static RestorePlan make(const CardImage &image, const RestoreOptions &options);

    // Each sector's blocks to write, in order: block 0 first where asked, the data blocks,
    // then the trailer.
    std::array<QList<int>, cardlayout::SectorCount> blocks;
    QList<Finding> findings;
    // The card the image was read from, which the card on the reader must be; nothing to check
    // when block 0 is written (the card becomes the image's) or any card will do.
    bool checkUid = true;
    std::optional<Uid> expectedUid;

    int sectorCount() const;
    int blockCount() const;
    // The blocks left as they are because the image knows them only in part.
    QList<int> skippedBlocks() const;
    // The first finding of one of these kinds; null when there is none.
    const Finding *find(std::initializer_list<Finding::Kind> kinds) const;
    // What refuses the restore whatever the user says: nothing when there is none.
    const Finding *refusal() const;
};

} // namespace mifare
