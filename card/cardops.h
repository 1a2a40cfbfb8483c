#pragma once

#include "protocol/cardlayout.h"

#include <QString>

#include <array>

namespace mifare {

class Console;
class ReaderLink;

// The card-level commands that several pages share. Each builds one request in the
// link's frame buffer, runs one transaction and reports its outcome through the console.
// Block operations assume the block's sector has been authenticated.
class CardOps
{
public:
    CardOps(ReaderLink &link, Console &console);

    bool RequestCard();
    bool RequestWithSerial();
    bool AntiCollision();
    bool SelectCard();
    bool HaltCard();

    // Key modes 2 and 3 carry the key typed as 12 hex digits; a bad text gets its box and
    // sends nothing.
    bool AuthSector(quint8 keyMode, quint8 sector, const QString &keyText);
    bool AuthStoredKey(quint8 keyMode, quint8 sector);
    // Quiet, as AuthStoredKey: key modes 0 and 1 send the sector and the mode alone, 2 and 3
    // the key besides.
    bool AuthKey(quint8 keyMode, quint8 sector, const std::array<quint8, cardlayout::KeySize> &key);
    // Find the card, then authenticate the sector: the first step of every page's block work.
    bool PrepareSector(quint8 sector, int keyMode, const QString &keyText);

    bool ReadBlock(quint8 block, QString &blockText);
    bool ReadBlockLogged(quint8 block, QString &blockText);
    bool WriteBlock(quint8 block, const QString &blockText);
    bool WriteBlockLogged(quint8 block, const QString &blockText);
    bool InitValueBlock(quint8 block);
    // Increment or decrement a value block in place; logs its line.
    bool ValueCommand(bool increment, quint8 block, quint32 operand);

    static QString cardTypeText(quint8 code);

private:
    bool transactOk();
    // Both request commands: find a card, log the outcome, show its type.
    bool request(quint8 command);

    ReaderLink &m_link;
    Console &m_console;
};

} // namespace mifare
