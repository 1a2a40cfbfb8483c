#pragma once

#include "protocol/cardlayout.h"

#include <QString>

#include <array>

namespace mifare {

class Console;
class ReaderLink;

// What one click of the download page sends for a sector: whether to send it at all, and
// the key. The table lives for that click only.
struct DownloadEntry
{
    bool send = false;
    std::array<quint8, cardlayout::KeySize> key{};
};

using DownloadEntries = std::array<DownloadEntry, cardlayout::SectorCount>;

// Takes the sector's key into its entry when the sector is ticked. False after a box told
// the operator what is wrong with the text; an unticked sector's text is never looked at.
bool ParseDownloadKey(int sector,
                      bool ticked,
                      const QString &keyText,
                      DownloadEntries &entries,
                      Console &console);

// Sends the ticked entries in ascending sector order as keyType (0 key A, 1 key B), one
// log line each, and stops at the first sector the reader does not take. True when none
// was refused.
bool SendDownloadEntries(ReaderLink &link,
                         Console &console,
                         quint8 keyType,
                         const DownloadEntries &entries);

} // namespace mifare
