#include "card/issuer.h"

#include "card/console.h"
#include "card/wholecard.h"
#include "link/eventpump.h"
#include "link/readerlink.h"
#include "text/hextext.h"

namespace mifare {

namespace {
namespace text {
const QString issuedBefore = QStringLiteral("卡%1已发过（编号%2），不再写入！");
const QString stoppedHalfWay = QStringLiteral("卡%1写到一半停止，未写完！");
} // namespace text
} // namespace

Issuer::Issuer(CardOps &card, ReaderLink &link, Console &console)
    : m_card(card)
    , m_link(link)
    , m_console(console)
    , m_session(card, link, console)
{}

RestoreOptions Issuer::restoreOptions(const Options &options)
{
    RestoreOptions restoring;
    restoring.trailers = true;
    // Every card of the batch is another card.
    restoring.anyCard = true;
    restoring.permanentTrailers = options.permanentTrailers;
    restoring.imageKeysFirst = false;
    return restoring;
}

RestorePlan Issuer::plan(const IssueTemplate &issued, const Options &options)
{
    return RestorePlan::make(issued.image, restoreOptions(options));
}

qint64 Issuer::nextNumber(const Options &options, const IssueLog::Issued &issued)
{
    qint64 next = options.start;
    for (const qint64 number : issued.all) {
        const bool ours = number >= options.start && (number - options.start) % options.step == 0;
        if (ours && number >= next)
            next = number + options.step;
    }
    return next;
}

std::optional<Uid> Issuer::waitForCard(CardOutcome &outcome)
{
    if (m_waiting)
        m_waiting(Waiting::ForCard);
    for (;;) {
        if (stopped()) {
            outcome = CardOutcome::Stopped;
            return std::nullopt;
        }
        m_session.setUnit(-1);
        const CardSession::Step<CardIdentity> found = m_session.lookForCard();
        if (found.ok())
            return found.value->uid;
        if (found.is(CardSession::Status::Fatal)) {
            outcome = found.outcome;
            return std::nullopt;
        }
        m_link.pump().waitFor(PollMs, [this] { return stopped() || m_link.isShutDown(); });
    }
}

std::optional<Uid> Issuer::waitForRemoval(const Uid &uid, CardOutcome &outcome)
{
    if (m_waiting)
        m_waiting(Waiting::ForRemoval);
    // Asleep, it answers only a request for every card: one that answers anything else is new.
    m_session.halt();
    for (;;) {
        if (stopped()) {
            outcome = CardOutcome::Stopped;
            return std::nullopt;
        }
        const CardSession::Step<CardIdentity> found = m_session.lookForCard();
        if (found.is(CardSession::Status::Fatal)) {
            outcome = found.outcome;
            return std::nullopt;
        }
        if (found.ok() && found.value->uid != uid)
            return found.value->uid;
        if (found.ok())
            m_session.halt();
        else if (!found.is(CardSession::Status::LineFailed))
            return std::nullopt;
        m_link.pump().waitFor(PollMs, [this] { return stopped() || m_link.isShutDown(); });
    }
}

Issuer::Card Issuer::issueOne(const Uid &uid,
                              const IssueTemplate &issued,
                              const Options &options,
                              qint64 number)
{
    Card card;
    card.uid = uid;
    card.number = number;
    const qint64 startedMs = m_link.pump().monotonicMs();
    WholeCard whole(m_card, m_link, m_console);
    CardJobSettings settings = m_settings;
    // A card issued before has the template's keys by now.
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector) {
        for (const KeyType type : {KeyType::A, KeyType::B}) {
            if (const std::optional<Key> key = issued.image.key(sector, type))
                settings.keys.append(*key);
        }
    }
    settings.applyTo(whole);
    const WholeCard::RestoreResult written = whole.restore(issued.cardFor(number),
                                                           restoreOptions(options));
    card.blocksWritten = written.blocksWritten;
    card.failedBlock = written.failedBlock;
    card.seconds = double(m_link.pump().monotonicMs() - startedMs) / 1000;
    if (written.complete())
        return card;
    card.reason = whole.problem();
    if (written.outcome == CardOutcome::Stopped && written.blocksWritten > 0)
        card.reason = text::stoppedHalfWay.arg(hextext::toHex(uid));
    card.result = written.blocksWritten > 0 ? IssueLog::Result::Incomplete
                                            : IssueLog::Result::Failed;
    return card;
}

Issuer::Result Issuer::run(const IssueTemplate &issued,
                           const Options &options,
                           IssueLog::Issued already)
{
    Result result;
    result.nextNumber = nextNumber(options, already);
    // A card done with is put to sleep, and found again only by a request for every card.
    const quint8 requestMode = m_link.FRequestMode;
    m_link.FRequestMode = 1;
    std::optional<Uid> next = waitForCard(result.outcome);
    while (next) {
        const Uid uid = *next;
        if (m_cardFound)
            m_cardFound(uid);
        Card card;
        const auto seen = already.numbers.constFind(IssueLog::keyOf(uid));
        if (seen != already.numbers.cend() && !options.again) {
            card.uid = uid;
            card.number = *seen;
            card.result = IssueLog::Result::Refused;
            card.reason = text::issuedBefore.arg(hextext::toHex(uid)).arg(*seen);
            m_console.appendLog(card.reason);
        } else {
            card = issueOne(uid, issued, options, result.nextNumber);
        }
        if (card.result == IssueLog::Result::Written) {
            m_link.ReaderBeep();
            already.numbers.insert(IssueLog::keyOf(uid), result.nextNumber);
            already.all.append(result.nextNumber);
            result.nextNumber += options.step;
            ++result.written;
        } else if (card.result != IssueLog::Result::Refused) {
            // The next card gets the number this one did not take.
            ++result.failed;
        }
        if (m_cardDone)
            m_cardDone(card);
        if ((options.count > 0 && result.written >= options.count) || m_link.isShutDown())
            break;
        next = waitForRemoval(uid, result.outcome);
        if (!next && result.outcome == CardOutcome::Done)
            next = waitForCard(result.outcome);
    }
    m_link.FRequestMode = requestMode;
    return result;
}

} // namespace mifare
