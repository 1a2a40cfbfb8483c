/*
 * Keeps what an operation reports so that a test can compare it afterwards: log lines and notices
 * pile up in order, while card type and serial number hold just the latest text.
 */
#pragma once

#include "card/console.h"

#include <QStringList>

namespace mifare {

// Records what the operations reported.
class TestConsole : public Console
{
public:
    void appendLog(const QString &line) override { log.append(line); }
    void notice(const QString &text) override { notices.append(text); }
    void showCardType(const QString &text) override { cardType = text; }
    void showSerialNumber(const QString &text) override { serial = text; }

    QStringList log;
    QStringList notices;
    QString cardType;
    QString serial;
};

} // namespace mifare
