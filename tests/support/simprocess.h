#pragma once

#include <QProcess>
#include <QStringList>

namespace mifare {

// Starts the simulated reader program and returns the path of the terminal it prints on its
// first line; empty when it did not start.
QString startSimulatedReader(QProcess &process, const QStringList &arguments);

// The simulated reader as a separate program on a pseudo-terminal, with its trace read
// back, so that tests see exactly the frames that crossed the line.
class SimProcess
{
public:
    explicit SimProcess(const QStringList &arguments = {});
    ~SimProcess();

    // The pseudo-terminal the reader listens on.
    QString devicePath() const { return m_devicePath; }
    // A command on the reader's standard input: "remove", "insert", "dump" ...
    void command(const QString &line);
    // Frames the reader received, as upper-case hex with spaces, in order.
    QStringList received();
    // Everything the reader printed so far (trace and answers to commands).
    QString output();
    void stop();
    // Starts the reader again with the same arguments, on a new terminal: a device that
    // vanished and came back. With --link the link follows the new terminal.
    void restart();

private:
    void start();
    void drain();

    QStringList m_arguments;
    QProcess m_process;
    QString m_devicePath;
    QString m_output;
};

} // namespace mifare
