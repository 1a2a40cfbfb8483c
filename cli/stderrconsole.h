#pragma once

#include "card/console.h"

#include <QString>

namespace mifare {

// The console of the command line: every log line and notice goes to standard error as it
// comes, so that a script sees the progress while standard output keeps the result alone.
class StderrConsole : public Console
{
public:
    // Quiet: the log lines are kept, not shown; errors are shown all the same.
    void setQuiet(bool on) { m_quiet = on; }
    bool quiet() const { return m_quiet; }

    void appendLog(const QString &line) override;
    // A line that says what failed: shown however quiet.
    void error(const QString &line);
    // Where a long operation has got to: not shown when quiet.
    void progress(const QString &line) const;
    void notice(const QString &text) override;
    // The command line prints what the operations return, not what they would show.
    void showCardType(const QString &) override {}
    void showSerialNumber(const QString &) override {}

    // The last line or notice: what went wrong, when something did.
    QString lastMessage() const { return m_lastMessage; }

    // Writes a line of its own to standard error.
    static void print(const QString &line);

private:
    QString m_lastMessage;
    bool m_quiet = false;
};

} // namespace mifare
