/*
 * Gives tests both ends of a terminal: PseudoTerminal creates the pair and holds the master,
 * TerminalPort opens a terminal by its path. Both keep a non-blocking descriptor and share
 * readFrom() and writeTo(), which wait with poll() for a limited time.
 */
#include "pseudoterminal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace mifare {

namespace {

// Bytes such as XON, XOFF, CR or ^C must reach the other side as they are.
void makeRaw(int fd)
{
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
}

QByteArray readFrom(int fd, int count, int timeoutMs)
{
    QByteArray received;
    QElapsedTimer timer;
    timer.start();
    while (received.size() < count && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents();
        pollfd pfd{fd, POLLIN, 0};
        // The wait is only 10 ms so that events keep being processed; a timeout or an error leads
        // back to the check of the total time.
        if (::poll(&pfd, 1, 10) != 1)
            continue;
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A hang-up does not end the loop, so the caller gets what came before it, perhaps fewer
        // than count bytes, once the time is up.
        if (n > 0)
            received.append(buffer, n);
    }
    return received;
}

bool writeTo(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            // write() may take only part of the bytes; the next round goes on after them.
            done += n;
        } else if (n < 0 && errno == EAGAIN) {
            // The terminal's buffer is full: wait up to 5 seconds for room. On giving up, the
            // bytes already written stay written.
            pollfd pfd{fd, POLLOUT, 0};
            if (::poll(&pfd, 1, 5000) != 1)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

bool PseudoTerminal::open()
{
    // Lets go of an earlier pair, so that opening again leaks no descriptor.
    close();
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return false;
    m_slavePath = QFile::decodeName(::ptsname(m_master));
    const int slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY);
    if (slave < 0)
        return false;
    // The settings belong to the terminal, not to this descriptor, so they outlast its closing
    // while the master is held.
    makeRaw(slave);
    ::close(slave);
    return true;
}

void PseudoTerminal::close()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

bool PseudoTerminal::write(const QByteArray &bytes)
{
    return writeTo(m_master, bytes);
}

QByteArray PseudoTerminal::read(int count, int timeoutMs)
{
    return readFrom(m_master, count, timeoutMs);
}

TerminalPort::TerminalPort(const QString &path)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_fd >= 0)
        makeRaw(m_fd);
}

TerminalPort::~TerminalPort()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TerminalPort::write(const QByteArray &bytes)
{
    return writeTo(m_fd, bytes);
}

QByteArray TerminalPort::read(int expected, int timeoutMs)
{
    return readFrom(m_fd, expected, timeoutMs);
}

} // namespace mifare
