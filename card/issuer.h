#pragma once

#include "card/cardjob.h"
#include "card/cardsession.h"
#include "card/issuelog.h"
#include "card/issuetemplate.h"
#include "card/restoreplan.h"

#include <functional>
#include <optional>

namespace mifare {

class CardOps;
class Console;
class ReaderLink;

// One template onto card after card, as a production line issues them: waits for a card (a
// request at a gentle pace while none is there), writes its copy of the template with its
// number as a restore writes (trailers last in each sector, every block read back), says what
// became of it, and waits for it to be taken away before the next. A card this batch has issued
// already is refused with its number; a card that was not written whole does not use up its
// number.
class Issuer
{
public:
    struct Options
    {
        qint64 start = 1;
        qint64 step = 1;
        // Cards to write; 0 for as many as come until stopped.
        int count = 0;
        // Issue a card again that the batch has issued already.
        bool again = false;
        bool permanentTrailers = false;
    };

    // What became of one card.
    struct Card
    {
        Uid uid{};
        std::optional<qint64> number;
        IssueLog::Result result = IssueLog::Result::Written;
        int blocksWritten = 0;
        double seconds = 0;
        int failedBlock = -1;
        QString reason;
    };

    struct Result
    {
        CardOutcome outcome = CardOutcome::Done;
        int written = 0;
        int failed = 0;
        qint64 nextNumber = 0;
    };

    enum class Waiting { ForCard, ForRemoval };

    // How often the field is looked at while waiting.
    static constexpr int PollMs = 250;

    Issuer(CardOps &card, ReaderLink &link, Console &console);

    // The keys and callbacks of the jobs; the template's own keys are tried after these, for
    // a card issued before.
    void setSettings(const CardJobSettings &settings) { m_settings = settings; }
    void setCardFound(std::function<void(const Uid &uid)> found) { m_cardFound = std::move(found); }
    void setCardDone(std::function<void(const Card &card)> done) { m_cardDone = std::move(done); }
    void setWaiting(std::function<void(Waiting waiting)> waiting)
    {
        m_waiting = std::move(waiting);
    }

    // What every card gets written by, checked once before the first card.
    static RestoreOptions restoreOptions(const Options &options);
    static RestorePlan plan(const IssueTemplate &issued, const Options &options);
    // The number the next card gets: after the last one of this batch's sequence that the log
    // says was written.
    static qint64 nextNumber(const Options &options, const IssueLog::Issued &issued);

    Result run(const IssueTemplate &issued, const Options &options, IssueLog::Issued already);

private:
    // A card in the field: its UID; none when stopped, or the reader gone (outcome says).
    std::optional<Uid> waitForCard(CardOutcome &outcome);
    // Until the card is taken away; a card that is not it is the next card.
    std::optional<Uid> waitForRemoval(const Uid &uid, CardOutcome &outcome);
    bool stopped() const { return m_settings.stopRequested && m_settings.stopRequested(); }
    Card issueOne(const Uid &uid,
                  const IssueTemplate &issued,
                  const Options &options,
                  qint64 number);

    CardOps &m_card;
    ReaderLink &m_link;
    Console &m_console;
    CardSession m_session;
    CardJobSettings m_settings;
    std::function<void(const Uid &)> m_cardFound;
    std::function<void(const Card &)> m_cardDone;
    std::function<void(Waiting)> m_waiting;
};

} // namespace mifare
