#pragma once

#include "cli/command.h"
#include "cli/connection.h"
#include "cli/output.h"
#include "cli/stderrconsole.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <memory>
#include <optional>

namespace mifare {

class TerminationSignals;

// mifare-cli: the operations of the window from a command line, over the same layers, for
// scripts and production lines. One command a run, each with its own arguments and options
// (cli/commands/); the result on standard output (as JSON with --json), the log lines on
// standard error, and the exit status says how it went.
class CliProgram
{
public:
    CliProgram();
    ~CliProgram();

    int run(const QStringList &arguments);
    // The options a command takes: its own, the shared ones it says, the general ones.
    static QList<OptionSpec> optionsOf(const Command &command);
    // The arguments as the system gave them, before they became text: a file name that is
    // not in the system's encoding would name another file once it had.
    void setRawArguments(const QList<QByteArray> &raw) { m_raw = raw; }

private:
    // The command the arguments name, and where its name stands among them; -1 when none does.
    qsizetype commandAt(const QStringList &arguments) const;
    // The commands that take an option, for the message when another one is given it.
    static QStringList takers(const QString &option);
    // Reads the shared options into the settings: nothing when all is well, else the exit.
    std::optional<int> readShared(const Command &command,
                                  const CommandLine &line,
                                  Connection::Settings &settings);
    int usageError(const Command *command, const QString &message);
    int help(const QStringList &topics);
    int print(const QString &text);

    StderrConsole m_console;
    CliOutput m_out{m_console};
    QList<QByteArray> m_raw;
    // From the start, so that no signal finds the program without its handler: one that came
    // while a file was read is acted on before the port is opened.
    std::unique_ptr<TerminationSignals> m_termination;
};

} // namespace mifare
