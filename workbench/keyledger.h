#pragma once

#include "card/cardimage.h"
#include "card/keymemory.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace mifare {

// Each sector's key A and key B as the map knows them, and where each came from: the file,
// the well-known keys, the key file, read from the card where the trailer shows key B, the
// keys already found for the card in this run of the program, or the reader's own stored key,
// which opens the sector without telling its bytes.
class KeyLedger
{
public:
    enum class Source {
        Unknown,
        File,
        WellKnown,
        KeyFile,
        ReadFromCard,
        Remembered,
        Reader,
        Map, // typed into the map
    };

    struct Entry
    {
        std::optional<Key> key;
        Source source = Source::Unknown;
    };

    // The keys a file's trailers know.
    void fromFile(const CardImage &image);
    // The keys of a dump's image, each traced to where the run had it from: the map before the
    // dump, the keys the run tried, the trailer itself.
    void fromDump(const CardImage &dumped, const CardImage &before, const QList<Key> &keyFileKeys);
    // The map's keys as they are now: one typed in since is the map's own, one taken out is
    // unknown again.
    void follow(const CardImage &image);
    // Keys kept for the card that the map does not know, added as remembered.
    void addRemembered(const KeyMemory::CardKeys &kept);

    const Entry &entry(int sector, KeyType type) const
    {
        return m_entries[std::size_t(sector)][std::size_t(type)];
    }
    int knownCount() const;

    static QString sourceName(Source source);

private:
    std::array<std::array<Entry, 2>, cardlayout::SectorCount> m_entries{};
};

} // namespace mifare
