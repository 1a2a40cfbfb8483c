#include "closedpipe.h"

#include <QProcess>

#include <unistd.h>

namespace mifare {

ClosedPipe::ClosedPipe()
{
    int ends[2] = {-1, -1};
    if (::pipe(ends) != 0)
        return;
    ::close(ends[0]);
    m_writeEnd = ends[1];
}

ClosedPipe::~ClosedPipe()
{
    if (m_writeEnd >= 0)
        ::close(m_writeEnd);
}

void ClosedPipe::attach(QProcess &process, const QList<int> &descriptors) const
{
    // In the child, after QProcess has set up its own channels and before the program starts;
    // only calls that are safe between fork and exec.
    process.setChildProcessModifier([fd = m_writeEnd, descriptors] {
        for (const int descriptor : descriptors)
            ::dup2(fd, descriptor);
    });
}

} // namespace mifare
