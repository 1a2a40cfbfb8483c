/*
 * Opens a raw pseudo-terminal and keeps both ends until the object is destroyed. open() has to
 * succeed before the descriptor or path is used; a step that fails leaves what is already open to
 * the destructor.
 */
#include "pty.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace mifare::sim {

Pty::~Pty()
{
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

bool Pty::open(std::string &error)
{
    const auto fail = [&error](const char *what) {
        error = std::string(what) + ": " + std::strerror(errno);
        return false;
    };

    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0)
        return fail("posix_openpt");
    if (::grantpt(m_master) != 0)
        return fail("grantpt");
    if (::unlockpt(m_master) != 0)
        return fail("unlockpt");
    const char *name = ::ptsname(m_master);
    if (!name)
        return fail("ptsname");
    m_slavePath = name;

    // Possible only after grantpt and unlockpt; O_NOCTTY keeps it from becoming the controlling
    // terminal.
    m_slave = ::open(name, O_RDWR | O_NOCTTY);
    if (m_slave < 0)
        return fail(name);

    termios tio{};
    if (::tcgetattr(m_slave, &tio) != 0)
        return fail("tcgetattr");
    ::cfmakeraw(&tio);
    // 9600 8N1 is only nominal on a pty, but clients that check the settings see the real one.
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    // One stop bit, no parity, no hardware flow control; CLOCAL ignores the modem lines.
    tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    if (::tcsetattr(m_slave, TCSANOW, &tio) != 0)
        return fail("tcsetattr");
    return true;
}

} // namespace mifare::sim
