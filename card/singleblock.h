#pragma once

#include "card/cardsession.h"
#include "card/sectoropener.h"

#include <QString>

#include <functional>
#include <optional>

namespace mifare {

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

    // Why the last operation failed: the line that said so; empty after a success.
    QString problem() const { return m_problem; }

private:
    using Step = CardSession::Step<>;

    // The operation, done again from the start while a reply turns out not to have been alone.
    Outcome run(const std::function<Outcome()> &operation);
    // Finds the card and opens the block's sector.
    Outcome prepare(int block, std::optional<Candidate> &opened);
    Outcome failed(const Step &step);
    void fail(const QString &line);

    CardSession m_session;
    SectorOpener m_opener;
    Console &m_console;
    QString m_problem;
};

} // namespace mifare
