#pragma once

#include "card/singleblock.h"
#include "card/wholecard.h"

#include <QList>

#include <functional>

namespace mifare {

// What every card job of a front end is set up with, in one place for the window, the
// workbench and the command line: the keys to try and how, where its progress goes, what stops
// it and who answers its questions.
struct CardJobSettings
{
    QList<Key> keys;
    // Whose keys some of them are, where the key file says so: tried first in their sector.
    KeyMemory::CardKeys sectorKeys{};
    bool wellKnownKeys = true;
    KeyTypes keyTypes = KeyTypes::Both;
    WholeCard::Progress progress;
    SectorOpener::SearchProgress searchProgress;
    std::function<bool()> stopRequested;
    std::function<bool(const QString &question)> confirm;
    // Where the keys found for each card are kept while the program runs; none: not kept.
    KeyMemory *memory = nullptr;

    void applyTo(SectorOpener &opener) const;
    void applyTo(WholeCard &whole) const;
    void applyTo(SingleBlock &single) const { applyTo(single.opener()); }
};

} // namespace mifare
