#pragma once

#include "card/blockinfo.h"
#include "card/cardsession.h"
#include "card/sectoropener.h"

#include <QString>

#include <functional>
#include <optional>

namespace mifare {

class CardImage;
class CardOps;
class Console;
class ReaderLink;

// One block at a time, for the command line: the card found as every operation finds it, the
// block's sector opened as a dump opens it (the same key search), with the lines of the data
// page. A damaged reply is asked again, no card and no reader are told apart, and a reply that
// was not alone has the whole operation done again.
class SingleBlock
{
public:
    using Outcome = CardOutcome;

    SingleBlock(CardOps &card, ReaderLink &link, Console &console);

    // The key search's settings: keys, well-known keys, key types, progress, stop.
    SectorOpener &opener() { return m_opener; }

    // The card on the reader.
    Outcome identify(CardIdentity &identity);
    Outcome readBlock(int block, Block &data);
    // A trailer whose access bits would block its sector is refused before anything is sent,
    // and one that fixes them for good unless permanentTrailers. Block 0 is written as a
    // restore writes it (read back, the card found again under its new UID).
    Outcome writeBlock(int block, const Block &data, bool permanentTrailers = false);

    // Gives the card another UID: block 0 as the card has it, with the UID and its check byte
    // (block0::withUid), checked as restore --block0 checks a block 0 (force writes one that
    // fails all the same) and written as writeBlock(0, …) writes it: read back, and the card
    // found again under its new UID. Only a card whose UID can be changed takes it.
    Outcome cloneUid(const Uid &uid, bool force = false);

    // Value blocks, by the card's rules: a data block other than block 0, holding a signed
    // 32-bit value, changed by the card's own value command.
    using Value = blockinfo::Value;
    // What the block holds; Failed when it is no value block.
    Outcome getValue(int block, Value &value);
    // The block made a value block that holds value, and read back.
    Outcome initValue(int block, qint32 value);
    // The value command, and what the block holds after it. A result past the range of a value
    // block is refused before anything is sent. The command is never sent twice blindly: an
    // acknowledgement the line spoilt is followed by a read of the block, which tells whether
    // it took.
    Outcome increment(int block, quint32 operand, Value &after);
    Outcome decrement(int block, quint32 operand, Value &after);
    // The value of one block into another of its sector (the card's restore and transfer).
    Outcome copyValue(int from, int to, Value &after);
    // Why a value operation on the blocks cannot be done, found before anything is sent:
    // block 0, a trailer, a destination in another sector.
    static std::optional<QString> valueProblem(int block, int destination);

    // The card key change: the sector's trailer written with new keys and access bits, read
    // back, and the sector opened with its new key A. Access bits that would block the sector
    // are refused before anything is sent, and ones that fix it for good unless
    // permanentTrailers.
    Outcome changeKeys(int sector, const Block &trailer, bool permanentTrailers = false);

    // Why the last operation failed: the line that said so; empty after a success.
    QString problem() const { return m_problem; }

private:
    using Step = CardSession::Step<>;

    // The operation, done again from the start while a reply turns out not to have been alone.
    Outcome run(const std::function<Outcome()> &operation);
    // Finds the card and opens the block's sector, the image's keys first where one is given.
    Outcome prepare(int block, std::optional<Candidate> &opened, const CardImage *image = nullptr);
    Outcome failed(const Step &step);
    void fail(const QString &line);
    // A trailer refused before anything is sent: nothing when it may be written.
    std::optional<Outcome> refuseTrailer(const Block &data, bool permanentTrailers);
    // The block read, the sector opened again first when the card refused the read.
    CardSession::Step<Block> readAgain(int block, const Candidate &opened);
    Outcome valueCommand(bool increment, int block, int destination, quint32 operand, Value &after);
    // A value command and what is known of it across the runs done again.
    struct ValueJob
    {
        bool increment = true;
        int block = 0;
        int destination = 0;
        quint32 operand = 0;
        // What the block held before the first command that may have reached the card.
        std::optional<qint32> before;
        bool sent = false;

        bool inPlace() const { return destination == block; }
    };
    // The source read and the value the command must leave: expected stays empty when a
    // command of an earlier run has done it already.
    Outcome expectValue(ValueJob &job, std::optional<Value> &expected, Value &after);
    Outcome sendValue(ValueJob &job, const Candidate &opened, const Value &expected, Value &after);

    CardSession m_session;
    SectorOpener m_opener;
    Console &m_console;
    QString m_problem;
};

} // namespace mifare
