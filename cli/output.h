#pragma once

#include "card/cardsession.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace mifare {

class StderrConsole;

// What mifare-cli says to whoever ran it: the result on standard output (lines, or one JSON
// object with --json), the cause of a failure with a stable code for scripts, and the exit
// status. A result that cannot be written out fails the command.
class CliOutput
{
public:
    enum Exit { ExitOk = 0, ExitRefused = 1, ExitBadArguments = 2, ExitPortFailed = 3 };

    // The codes of the JSON result's "code", one for each kind of failure a script may act on.
    struct Code
    {
        static const QString badArguments;
        static const QString badFile;
        static const QString port;
        static const QString link;
        static const QString noCard;
        static const QString refused;
        static const QString incomplete;
        static const QString wrongCard;
        static const QString differences;
        static const QString interrupted;
    };

    explicit CliOutput(StderrConsole &console);

    void setJson(bool on) { m_json = on; }
    bool json() const { return m_json; }
    QJsonObject &result() { return m_result; }

    // A line of the result, when it is not given as JSON.
    void printLine(const QString &line);
    // Everything that goes to standard output goes here, bytes of a binary file too; false
    // when it did not get out.
    bool write(const QByteArray &bytes);
    // Whether standard output is a terminal, where the bytes of a binary file do not belong.
    static bool toTerminal();
    // Keeps the cause of a failure and its code, the first of each.
    void fail(const QString &code, const QString &message);
    void forgetFailure();
    // The exit status of a card operation that did not do all it was asked, with its cause.
    int cardFailed(CardOutcome outcome, const QString &problem, bool lineFailed = false);
    static int exitOf(CardOutcome outcome);
    // The JSON result, when asked for, and the exit status: not 0 when the result did not get
    // out.
    int finish(int exit);
    int outputExit(int exit) const;

private:
    StderrConsole &m_console;
    QJsonObject m_result;
    bool m_json = false;
    bool m_outputFailed = false;
};

} // namespace mifare
