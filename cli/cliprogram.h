#pragma once

#include "card/singleblock.h"
#include "card/wholecard.h"
#include "cli/stderrconsole.h"
#include "link/readerlink.h"

#include <QJsonObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace mifare {

class CardOps;
class ReaderLink;
class TerminationSignals;

// mifare-cli: the operations of the window from a command line, over the same layers, for
// scripts and production lines. One command a run; the result on standard output (as JSON
// with --json), the log lines on standard error, and the exit status says how it went.
class CliProgram
{
public:
    enum Exit { ExitOk = 0, ExitRefused = 1, ExitBadArguments = 2, ExitPortFailed = 3 };

    CliProgram();
    ~CliProgram();

    int run(const QStringList &arguments);
    // The arguments as the system gave them, before they became text: a file name that is
    // not in the system's encoding would name another file once it had.
    void setRawArguments(const QList<QByteArray> &raw) { m_raw = raw; }

private:
    // What a command does once the reader answers; it returns the exit status.
    using Action = std::function<int(ReaderLink &, WholeCard &, SingleBlock &)>;

    int usageError(const QString &message);
    int badArgument(const QString &message);
    // Keeps the cause of a failure and its code for the JSON result.
    void fail(const QString &code, const QString &message);
    // The exit status of a whole-card operation that did not do all it was asked, with its
    // cause from the card layer.
    int wholeFailed(WholeCard::Outcome outcome, const QString &problem, bool lineFailed = false);
    // A command: its arguments, and what validates them and loads its files: an action, or
    // nothing when it has already said what is wrong.
    struct Command
    {
        QString name;
        QString arguments;
        int count;
        std::optional<Action> (CliProgram::*prepare)(const QStringList &arguments);
    };
    static const QList<Command> &commands();
    // A flag: what it sets (or clears, when inverted), and the commands it goes with (all
    // when none are named).
    struct Flag
    {
        QString name;
        bool CliProgram::*member;
        bool inverted;
        QStringList commands;
        QString onlyFor;
    };
    static const QList<Flag> &flags();

    std::optional<Action> prepareInfo(const QStringList &arguments);
    std::optional<Action> prepareRead(const QStringList &arguments);
    std::optional<Action> prepareWrite(const QStringList &arguments);
    std::optional<Action> prepareDump(const QStringList &arguments);
    std::optional<Action> prepareRestore(const QStringList &arguments);
    std::optional<Action> prepareDiff(const QStringList &arguments);
    std::optional<Action> prepareDownloadKey(const QStringList &arguments);
    std::optional<Action> refuse(const QString &message);
    std::optional<Action> refuseAs(const QString &failureCode, const QString &message);
    std::optional<CardImage> loadImage(const QString &path);
    // The block argument of read and write, kept for the result.
    std::optional<int> blockArgument(const QString &text);
    int connectAndRun(const Action &action);
    int finish(int exit);
    int outcomeExit(WholeCard::Outcome outcome);
    void printLine(const QString &line);
    // Standard output as a command's result goes there; false when it did not get out (a
    // closed pipe, a full disk), which is said on standard error the first time.
    bool writeOut(const QByteArray &bytes);
    // The exit status once standard output is taken into account: a success whose result did
    // not get out is none.
    int outputExit(int exit) const;

    StderrConsole m_console;
    QList<QByteArray> m_raw;
    // From the start, so that no signal finds the program without its handler: one that came
    // while a file was read is acted on before the port is opened.
    std::unique_ptr<TerminationSignals> m_termination;
    QJsonObject m_result;
    bool m_json = false;
    bool m_beep = true;
    bool m_trailers = false;
    bool m_anyCard = false;
    bool m_allowPermanent = false;
    bool m_partial = false;
    // A signal came: the number it came with, 0 while none did.
    int m_interrupted = 0;
    // A write to standard output failed.
    bool m_outputFailed = false;
    QString m_portName = QStringLiteral("COM1");
    int m_timeoutMs = ReaderLink::DefaultTimeoutMs;
    QList<Key> m_keys;
    bool m_defaultKeys = true;
    bool m_zeroKeysAreKeys = false;
    bool m_block0 = false;
    bool m_force = false;
    WholeCard::KeyTypes m_keyTypes = WholeCard::KeyTypes::Both;
};

} // namespace mifare
