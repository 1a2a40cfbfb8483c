#pragma once

#include <QByteArray>
#include <QString>

namespace mifare {

// A pseudo-terminal whose master end the test holds: the test is the device, and the slave
// end, raw like a serial line, is the port the code under test opens.
class PseudoTerminal
{
public:
    PseudoTerminal() = default;
    ~PseudoTerminal() { close(); }
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool open();
    // The device goes away: whoever has the slave end open sees it hang up.
    void close();
    QString slavePath() const { return m_slavePath; }

    // As the device sends them, every byte or a test failure.
    bool write(const QByteArray &bytes);
    // What the device receives within timeoutMs, up to count bytes; events are processed
    // meanwhile, since the port under test writes from the event loop.
    QByteArray read(int count, int timeoutMs = 5000);

private:
    int m_master = -1;
    QString m_slavePath;
};

// A terminal opened by its path as a program opens a serial port: raw, not blocking.
class TerminalPort
{
public:
    explicit TerminalPort(const QString &path);
    ~TerminalPort();
    TerminalPort(const TerminalPort &) = delete;
    TerminalPort &operator=(const TerminalPort &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    bool write(const QByteArray &bytes);
    // Everything that arrives within timeoutMs, returning early once `expected` bytes are in.
    QByteArray read(int expected, int timeoutMs);

private:
    int m_fd = -1;
};

} // namespace mifare
