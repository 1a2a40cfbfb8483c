#pragma once

#include "card/cardsession.h"
#include "card/keymemory.h"
#include "card/keysearch.h"

#include <QList>
#include <QSet>

#include <array>
#include <functional>
#include <optional>

namespace mifare {

class CardImage;

// Which key types a run authenticates with.
enum class KeyTypes { Both, AOnly, BOnly };

// Opens a sector with the first key that works and finds the keys the card hides, in the order
// that makes a dictionary of thousands of keys affordable (KeySearch): key A over the whole
// list, key B only where key A was found nowhere; a key that opened one sector is tried first
// on the next. No key is tried twice for the same key type in a sector.
class SectorOpener
{
public:
    using Step = CardSession::Step<>;

    explicit SectorOpener(CardSession &session);

    // Keys to try besides the reader's stored ones and the well-known keys, in this order.
    void setKeys(const QList<Key> &keys) { m_keys = keys; }
    const QList<Key> &keys() const { return m_keys; }
    // Whether the well-known keys (KeySearch::wellKnownKeys(), the factory key first) are
    // tried before the keys set: yes at first.
    void setWellKnownKeys(bool on) { m_wellKnownKeys = on; }
    void setKeyTypes(KeyTypes types) { m_keyTypes = types; }
    bool allows(KeyType keyType) const;
    // A search that has taken more than a second, about once a second: the sector, the keys
    // tried there of those it may try (each key as key A and as key B), and the pace.
    using SearchProgress
            = std::function<void(int sector, int tried, int total, double keysPerSecond)>;
    void setSearchProgress(SearchProgress progress) { m_searchProgress = std::move(progress); }
    // Asked between two keys: true ends the search there, as a stop.
    void setStopRequested(std::function<bool()> stopRequested)
    {
        m_stopRequested = std::move(stopRequested);
    }
    // Keys found are kept there for the card, and the ones kept for it are tried first.
    void setMemory(KeyMemory *memory) { m_memory = memory; }
    // The keys a key file says are each sector's: tried first there, after the ones kept for
    // the card.
    void setSectorKeys(const KeyMemory::CardKeys &keys) { m_sectorKeys = keys; }
    // The keys found so far in the run, in the order found.
    const QList<Key> &foundKeys() const { return m_search.foundKeys(); }
    // A key the sector has now, found or given to it: tried first from now on, and kept for
    // the card.
    void keepFound(int sector, KeyType keyType, const Key &key);

    // A new run: the list is built once, and what one sector teaches is tried first on the
    // next.
    void reset();

    // What one sector's search has tried, so that no key is tried twice for a key type.
    struct Tried
    {
        std::array<QSet<quint64>, 2> keys;
        std::array<bool, 2> stored{};
        qint64 startedMs = 0;
    };

    // Opens the sector: key A over the whole list, then key B (the other way round with
    // keyBFirst), the image's own key first where it has one; image may be null. Refused when
    // no key opened it.
    Step open(int sector,
              const CardImage *image,
              bool keyBFirst,
              Tried &tried,
              std::optional<Candidate> &opened);
    // Which of the keys not tried yet the sector's key of that type is; Ok with found empty
    // when none is.
    Step learnKey(int sector,
                  KeyType keyType,
                  const std::optional<Key> &first,
                  Tried &tried,
                  std::optional<Key> &found);

private:
    Step openWith(int sector,
                  KeyType keyType,
                  const std::optional<Key> &first,
                  Tried &tried,
                  std::optional<Candidate> &opened);
    Step tryKey(int sector, const Candidate &candidate, Tried &tried);
    // The keys to try first: the one this card's sector opened with before, then the one given.
    QList<Key> firstKeys(int sector, KeyType keyType, const std::optional<Key> &given) const;
    void reportSearch(int sector, const Tried &tried);

    CardSession &m_session;
    KeySearch m_search;
    QList<Key> m_keys;
    bool m_wellKnownKeys = true;
    KeyTypes m_keyTypes = KeyTypes::Both;
    SearchProgress m_searchProgress;
    std::function<bool()> m_stopRequested;
    KeyMemory *m_memory = nullptr;
    KeyMemory::CardKeys m_sectorKeys{};
    qint64 m_lastSearchReportMs = 0;
    static constexpr qint64 SearchReportMs = 1000;
};

} // namespace mifare
