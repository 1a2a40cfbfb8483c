#pragma once

#include "card/cardops.h"
#include "protocol/card.h"

#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace mifare {

class Console;
class ReaderLink;

// How a card operation ended.
enum class CardOutcome {
    Done,      // every sector was gone through (a dump or compare may still miss some)
    NoCard,    // no card answered, at the start or later on, or another card did
    NoReply,   // the reader stopped answering
    Failed,    // a write stopped: no key, write refused, read back wrong or the line kept
               // failing; or there was nothing to write
    BadImage,  // the image or the block would do harm (block a sector, fix its access bits
               // for good, brick a card); nothing was sent
    WrongCard, // the card in the field is not the one the image was read from
    Stopped,   // asked to stop, or the link was closed
};

// A key to authenticate with: the mode, and the key's bytes where the mode carries them.
struct Candidate
{
    KeyMode mode = KeyMode::StoredA;
    Key key{};
};

// One run of card work, exchange by exchange: find the card, select it, authenticate a sector,
// read and write blocks. A reply that did not come, or came damaged, says nothing about the
// card: the exchange is sent again once the line is quiet, and only a reply the reader gave
// whole counts as the card saying no. Each step says what came of it and, when the run cannot
// go on, why, in one value.
//
// The protocol numbers nothing, so a reply sent twice by the reader or an adapter can be taken
// for the next exchange's. The link tells when an exchange saw what a lone reply would not
// have brought; then the exchange before it is in doubt too, whatever it said, and the step
// ends with Redo: the caller does the work of that exchange again, from the part of the run
// (a sector) it belonged to. confirm() does the same for the last exchange of a run.
class CardSession
{
public:
    enum class Status {
        Ok,
        Refused,    // the card or the reader said no
        LineFailed, // the line kept spoiling the replies
        Fatal,      // the run cannot go on: outcome and reason say why
        Redo,       // an earlier reply may not have been its own: go back to redoFrom()
    };

    template<typename T = std::monostate>
    struct Step
    {
        Step() = default;
        Step(Status status,
             std::optional<T> value = std::nullopt,
             CardOutcome outcome = CardOutcome::Done,
             QString reason = {})
            : status(status)
            , value(std::move(value))
            , outcome(outcome)
            , reason(std::move(reason))
        {}

        Status status = Status::Ok;
        // What an Ok step brought back.
        std::optional<T> value;
        // With Fatal: what ends the operation, and the line that said why (logged already).
        CardOutcome outcome = CardOutcome::Done;
        QString reason;

        bool ok() const { return status == Status::Ok; }
        bool is(Status s) const { return status == s; }
        // Neither Ok nor Refused: the walk cannot go on with this part of the run.
        bool ends() const { return status != Status::Ok && status != Status::Refused; }
        template<typename U>
        Step<U> as() const
        {
            return {status, std::nullopt, outcome, reason};
        }
    };

    // How often an exchange is sent in all when the line spoils its reply.
    static constexpr int Attempts = 3;

    CardSession(CardOps &card, ReaderLink &link, Console &console);

    CardOps &card() const { return m_card; }
    ReaderLink &link() const { return m_link; }
    Console &console() const { return m_console; }

    // Whether a reader answers the link test; a reply the line spoilt is asked again, as any.
    Step<> linkTest();
    // Finds the card the run is about, with the request's log line and the card's type and
    // serial number shown; every later request must find the same card.
    Step<CardIdentity> start();
    // Whatever card is in the field, quietly: Refused when none is. It becomes the card of the
    // run.
    Step<CardIdentity> lookForCard();
    // Sends the card to sleep, so that only a request for every card (halted ones too) finds
    // it again: a card done with, still in the field.
    Step<> halt();
    // Finds the card again, quietly: after a key that failed, which sends it back to idle.
    Step<CardIdentity> select();
    // Selects the card first when it is not.
    Step<> authenticate(int sector, const Candidate &candidate);
    Step<Block> read(int block);
    // Writing the same bytes again is harmless, so a write whose acknowledgement was spoilt
    // is simply sent again. But the first may have taken: a trailer written is the card's new
    // rule, which may refuse the same write now. uncertain says so; only a read back tells.
    Step<> write(int block, const Block &data, bool &uncertain);
    // Written and read back as it should be: a trailer shows what the key may read of it.
    // failure gets the line that says what went wrong.
    Step<> writeAndVerify(int block, const Block &data, KeyType keyType, QString &failure);
    // A write refused after an attempt whose acknowledgement was spoilt: did that one take?
    bool tookAfterAll(int block, const Block &data, KeyType keyType);
    // The value command, sent once and never again here: an increment sent twice adds twice.
    // A reply the line spoilt (LineFailed, however it failed) says nothing of whether it took;
    // only the destination read back tells.
    Step<> valueOnce(bool increment, int block, int destination, quint32 operand);

    enum class Block0 { NotAsked, Written, Refused, Failed };
    // Writes block 0, reads it back and finds the card again under its new UID.
    Step<> writeBlock0(const Block &data, KeyType keyType, Block0 &result);

    // The card found at the start.
    const std::optional<Uid> &uid() const { return m_uid; }
    bool selected() const { return m_selected; }
    // The card is in no state to go on with (a refusal may have dropped the authentication):
    // the next authentication finds it first.
    void deselect() { m_selected = false; }

    // The part of the run the exchanges from now on belong to: a sector, or -1 for the start.
    void setUnit(int unit) { m_unit = unit; }
    // After Redo, or a confirm() that failed: the part of the run to do again from. Taking it
    // clears it.
    bool redoPending() const { return m_redoFrom.has_value(); }
    int takeRedo();
    // Whether the last exchange of the run stands: nothing followed its reply. Otherwise a
    // redo is pending from its part of the run.
    bool confirm();

    // A step that ends the run: the line is logged, and is the reason.
    template<typename T = std::monostate>
    Step<T> fatal(CardOutcome outcome, const QString &line) const;
    // Asked to stop: logged as such.
    Step<> stopped() const;
    // After the last attempt of an exchange failed on the line: fatal when the reader is gone.
    template<typename T = std::monostate>
    Step<T> lineFailure(int result);

private:
    template<typename T>
    using Attempt = std::variant<Answer<T>, Step<T>>;
    // The one retry: the exchange is sent up to Attempts times while the line spoils its
    // reply. It may end the step early with one of its own (a select before an
    // authentication that failed).
    template<typename T>
    Step<T> retried(const std::function<Attempt<T>()> &exchange);
    // Every exchange's result passes here, to learn whether the one before it is in doubt.
    void noteExchange(int result);
    // The part of the run a doubt about the last exchange falls on.
    int doubtfulUnit() const;

    CardOps &m_card;
    ReaderLink &m_link;
    Console &m_console;
    std::optional<Uid> m_uid;
    // A card is selected and has not failed an authentication since.
    bool m_selected = false;
    int m_unit = -1;
    // The last exchange: its part of the run, and whether a whole reply decided something.
    int m_lastUnit = -1;
    bool m_lastDecided = false;
    std::optional<int> m_redoFrom;
};

} // namespace mifare
