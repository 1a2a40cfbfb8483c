#pragma once

#include "link/readerlink.h"
#include "protocol/card.h"

#include <QString>

#include <optional>
#include <variant>

namespace mifare {

class Console;

// What a card command came to: the result of its exchange, as Transact() gives it, and what
// the reply carried when the reader carried the command out.
template<typename T = std::monostate>
struct Answer
{
    int result = ReaderLink::ResultOk;
    std::optional<T> value;

    bool ok() const { return value.has_value(); }
    explicit operator bool() const { return ok(); }
    // No reply, a damaged one, or none could be sent: nothing is known of the card.
    bool lineFailed() const { return ReaderLink::isLineFailure(result); }
};

// The card the request with serial number found.
struct CardIdentity
{
    quint8 type = 0;
    Uid uid{};
};

// The card-level commands that several pages share. Each sends one request and says what
// came of it, in bytes: a block, a key, a serial number. The described commands of the pages
// (RequestWithSerial, ReadBlockLogged …) are the same with their log lines and the hex text
// the pages show and take; a bad text gets its box and sends nothing. Block operations assume
// the block's sector has been authenticated.
class CardOps
{
public:
    CardOps(ReaderLink &link, Console &console);

    // Quiet: the card layer's own. findCard is the request with serial number.
    Answer<CardIdentity> findCard();
    Answer<> authenticate(KeyMode mode, quint8 sector, const Key &key = {});
    Answer<Block> readBlock(quint8 block);
    Answer<> writeBlock(quint8 block, const Block &data);
    // The value command: the value of block, plus or minus the operand, into destination (the
    // block itself, or another data block of its sector).
    Answer<> value(bool increment, quint8 block, quint8 destination, quint32 operand);

    // With their log lines; RequestWithSerial and AntiCollision show the card's type and
    // serial number too.
    bool RequestCard();
    Answer<CardIdentity> RequestWithSerial();
    bool AntiCollision();
    bool SelectCard();
    bool HaltCard();

    // The key typed as 12 hex digits goes with the given key modes.
    bool AuthSector(KeyMode mode, quint8 sector, const QString &keyText);
    // Find the card, then authenticate the sector: the first step of every page's block work.
    bool PrepareSector(quint8 sector, KeyMode mode, const QString &keyText);

    bool ReadBlockLogged(quint8 block, QString &blockText);
    bool WriteBlockLogged(quint8 block, const QString &blockText);
    // Quiet, as the key change page logs its own line.
    bool WriteBlockText(quint8 block, const QString &blockText);
    bool InitValueBlock(quint8 block);
    // Increment or decrement a value block in place; logs its line.
    bool ValueCommand(bool increment, quint8 block, quint32 operand);

    static QString cardTypeText(quint8 code);

private:
    // Either request command, quiet: the card's type, and its UID with the serial number.
    Answer<CardIdentity> identify(quint8 command);
    // The same, logged, the card's type shown.
    Answer<CardIdentity> request(quint8 command);
    // The block the text holds; a bad text gets its box.
    std::optional<Block> blockOf(const QString &blockText);

    ReaderLink &m_link;
    Console &m_console;
};

} // namespace mifare
