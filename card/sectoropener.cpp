#include "card/sectoropener.h"

#include "card/cardimage.h"
#include "card/keymemory.h"
#include "link/eventpump.h"
#include "link/readerlink.h"

#include <limits>

namespace mifare {

namespace {

std::optional<Key> imageKey(const CardImage *image, int sector, KeyType keyType)
{
    if (!image)
        return std::nullopt;
    return image->key(sector, keyType);
}

} // namespace

SectorOpener::SectorOpener(CardSession &session)
    : m_session(session)
{}

void SectorOpener::reset()
{
    m_search.reset(m_keys, m_wellKnownKeys);
    m_lastSearchReportMs = std::numeric_limits<qint64>::min() / 2;
}

bool SectorOpener::allows(KeyType keyType) const
{
    switch (m_keyTypes) {
    case KeyTypes::Both:
        return true;
    case KeyTypes::AOnly:
        return keyType == KeyType::A;
    case KeyTypes::BOnly:
        return keyType == KeyType::B;
    }
    return true;
}

void SectorOpener::reportSearch(int sector, const Tried &tried)
{
    const qint64 now = m_session.link().pump().monotonicMs();
    if (now - tried.startedMs < SearchReportMs || now - m_lastSearchReportMs < SearchReportMs)
        return;
    m_lastSearchReportMs = now;
    if (!m_searchProgress)
        return;
    const int count = int(tried.keys[0].size() + tried.keys[1].size());
    const int total = int(2 * m_search.size());
    m_searchProgress(sector, count, total, 1000.0 * count / double(now - tried.startedMs));
}

QList<Key> SectorOpener::firstKeys(int sector,
                                   KeyType keyType,
                                   const std::optional<Key> &given) const
{
    QList<Key> first;
    if (m_memory && m_session.uid()) {
        if (const std::optional<Key> kept = m_memory->key(*m_session.uid(), sector, keyType))
            first.append(*kept);
    }
    if (const std::optional<Key> &hinted = m_sectorKeys.at(std::size_t(sector)).of(keyType))
        first.append(*hinted);
    if (given)
        first.append(*given);
    return first;
}

void SectorOpener::keepFound(int sector, KeyType keyType, const Key &key)
{
    m_search.found(key);
    if (m_memory && m_session.uid())
        m_memory->remember(*m_session.uid(), sector, keyType, key);
}

SectorOpener::Step SectorOpener::tryKey(int sector, const Candidate &candidate, Tried &tried)
{
    // Between keys, not in the middle of one: what was read so far stays.
    if (m_stopRequested && m_stopRequested())
        return m_session.stopped();
    const Step step = m_session.authenticate(sector, candidate);
    const int type = int(keyTypeOf(candidate.mode));
    if (carriesKey(candidate.mode))
        tried.keys[type].insert(KeySearch::valueOf(candidate.key));
    else
        tried.stored[type] = true;
    reportSearch(sector, tried);
    return step;
}

SectorOpener::Step SectorOpener::openWith(int sector,
                                          KeyType keyType,
                                          const std::optional<Key> &first,
                                          Tried &tried,
                                          std::optional<Candidate> &opened)
{
    // The image's own key, the keys found in this run, the reader's stored key, the rest: the
    // stored key opens a sector without telling its bytes, so a key known to work goes first.
    const KeySearch::Order order = m_search.order(firstKeys(sector, keyType, first),
                                                  tried.keys[int(keyType)]);
    for (qsizetype i = 0; i <= order.keys.size(); ++i) {
        if (i == order.favoured && !tried.stored[int(keyType)]) {
            const Candidate stored{storedKey(keyType), {}};
            const Step step = tryKey(sector, stored, tried);
            if (step.ok())
                opened = stored;
            if (!step.is(CardSession::Status::Refused))
                return step;
        }
        if (i == order.keys.size())
            break;
        const Candidate candidate{givenKey(keyType), order.keys.at(i)};
        const Step step = tryKey(sector, candidate, tried);
        if (step.ok()) {
            opened = candidate;
            keepFound(sector, keyType, candidate.key);
        }
        if (!step.is(CardSession::Status::Refused))
            return step;
    }
    return {CardSession::Status::Refused};
}

SectorOpener::Step SectorOpener::open(int sector,
                                      const CardImage *image,
                                      bool keyBFirst,
                                      Tried &tried,
                                      std::optional<Candidate> &opened)
{
    opened.reset();
    tried.startedMs = m_session.link().pump().monotonicMs();
    const KeyType types[] = {keyBFirst ? KeyType::B : KeyType::A,
                             keyBFirst ? KeyType::A : KeyType::B};
    for (const KeyType type : types) {
        if (!allows(type))
            continue;
        const Step step = openWith(sector, type, imageKey(image, sector, type), tried, opened);
        if (!step.is(CardSession::Status::Refused))
            return step;
    }
    return {CardSession::Status::Refused};
}

SectorOpener::Step SectorOpener::learnKey(int sector,
                                          KeyType keyType,
                                          const std::optional<Key> &first,
                                          Tried &tried,
                                          std::optional<Key> &found)
{
    if (!allows(keyType))
        return {};
    for (const Key &key :
         m_search.order(firstKeys(sector, keyType, first), tried.keys[int(keyType)]).keys) {
        const Step step = tryKey(sector, {givenKey(keyType), key}, tried);
        if (step.ok()) {
            found = key;
            keepFound(sector, keyType, key);
            return step;
        }
        if (!step.is(CardSession::Status::Refused))
            return step;
    }
    return {};
}

} // namespace mifare
