#pragma once

#include "card/cardjob.h"
#include "cli/command.h"

#include <QString>

#include <optional>

namespace mifare {

class CliOutput;
class StderrConsole;
class TerminationSignals;

// The reader as mifare-cli reaches it: the port opened, the link tested, the card jobs set up,
// the command's action run, the beep after a success, and the port closed again whatever
// happened. A signal ends the exchange in progress; the program then ends with 128 + its number.
class Connection
{
public:
    struct Settings
    {
        QString portName = QStringLiteral("COM1");
        int timeoutMs = 0;
        bool beep = true;
        CardJobSettings jobs;
    };

    Connection(CliOutput &out, StderrConsole &console, TerminationSignals &termination);

    // The exit status of the whole run.
    int run(const Settings &settings, const Action &action);

    // The signal that came, 0 while none did.
    int interrupted() const { return m_interrupted; }

private:
    // Everything one run talks to the reader with.
    struct Reader;
    // Opens the port and tests the link: nothing when the reader answers, else the exit.
    std::optional<int> connect(Reader &reader, const QString &portName);
    // A signal came: said so, and the port closed.
    bool interrupted(Reader &reader);

    CliOutput &m_out;
    StderrConsole &m_console;
    TerminationSignals &m_termination;
    int m_interrupted = 0;
};

} // namespace mifare
