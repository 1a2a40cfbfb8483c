#pragma once

#include <string>

namespace mifare::sim {

// The master side of a raw pseudo-terminal whose slave stands in for the reader's serial port.
class Pty
{
public:
    Pty() = default;
    ~Pty();
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    // False with a message in `error` when the system has no pseudo-terminal to give.
    bool open(std::string &error);

    int masterFd() const { return m_master; }
    const std::string &slavePath() const { return m_slavePath; }

private:
    int m_master = -1;
    // Held open so that the master never reads EIO while no client has the port open.
    int m_slave = -1;
    std::string m_slavePath;
};

} // namespace mifare::sim
