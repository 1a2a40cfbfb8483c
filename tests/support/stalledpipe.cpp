#include "stalledpipe.h"

#include <QProcess>

#include <fcntl.h>
#include <unistd.h>

namespace mifare {

StalledPipe::StalledPipe()
{
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    m_readEnd = ends[0];
    // Filled without waiting, then made to wait again: the flag belongs to the pipe's end, which
    // the program shares once it has it.
    const int flags = ::fcntl(ends[1], F_GETFL);
    ::fcntl(ends[1], F_SETFL, flags | O_NONBLOCK);
    const char fill[4096] = {};
    while (::write(ends[1], fill, sizeof fill) > 0) {
    }
    while (::write(ends[1], fill, 1) > 0) {
    }
    ::fcntl(ends[1], F_SETFL, flags);
    m_writeEnd = ends[1];
}

StalledPipe::~StalledPipe()
{
    if (m_writeEnd >= 0)
        ::close(m_writeEnd);
    if (m_readEnd >= 0)
        ::close(m_readEnd);
}

void StalledPipe::attach(QProcess &process, const QList<int> &descriptors) const
{
    // In the child, after QProcess has set up its own channels and before the program starts;
    // only calls that are safe between fork and exec.
    process.setChildProcessModifier([fd = m_writeEnd, descriptors] {
        for (const int descriptor : descriptors)
            ::dup2(fd, descriptor);
    });
}

} // namespace mifare
