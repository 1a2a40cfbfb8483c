#pragma once

#include "card/console.h"

#include <QElapsedTimer>
#include <QString>

namespace mifare {

// The console of the command line, on standard error. What it shows depends on who watches:
// on a terminal the lines that say what came of the work, and one line updated in place for
// where it has got to; on a pipe or in a file the lines alone, so that a log holds what
// happened and not one line a sector; with quiet only the errors; with verbose every line.
class StderrConsole : public Console
{
public:
    enum class Watching { Terminal, Pipe };

    // How standard error was found: a terminal or anything else.
    StderrConsole();

    void setWatching(Watching watching) { m_watching = watching; }
    Watching watching() const { return m_watching; }
    // Quiet: the log lines are kept, not shown; errors are shown all the same.
    void setQuiet(bool on) { m_quiet = on; }
    bool quiet() const { return m_quiet; }
    // Verbose: every line, progress too, as lines.
    void setVerbose(bool on) { m_verbose = on; }

    void appendLog(const QString &line) override;
    // In place on a terminal, a line of its own with verbose, nothing elsewhere.
    void appendProgress(const QString &line) override;
    // A line that says what failed: shown however quiet.
    void error(const QString &line);
    // The line in place on a terminal, and nothing anywhere else; drawn now, or when it was
    // not drawn a moment ago.
    void progress(const QString &line, bool now = false);
    void notice(const QString &text) override;
    // The command line prints what the operations return, not what they would show.
    void showCardType(const QString &) override {}
    void showSerialNumber(const QString &) override {}

    // The line in place taken away, before something else writes to the terminal or the
    // program ends.
    void clearProgress();

    // The last line or notice: what went wrong, when something did.
    QString lastMessage() const { return m_lastMessage; }

    // Writes a line of its own to standard error.
    static void print(const QString &line);
    // The width a terminal gives the text: a Chinese character takes two columns.
    static int columns(const QString &text);

private:
    void show(const QString &line);

    QString m_lastMessage;
    Watching m_watching = Watching::Pipe;
    bool m_quiet = false;
    bool m_verbose = false;
    // A line is in place on the terminal, to be overwritten or cleared.
    bool m_inPlace = false;
    QElapsedTimer m_lastDrawn;
};

} // namespace mifare
