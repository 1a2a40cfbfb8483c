#pragma once

#include <QList>

class QProcess;

namespace mifare {

// A pipe whose reading end is closed before anyone writes: what a program's output goes into
// when the "| head" after it has already ended. A write to it fails with EPIPE, after SIGPIPE.
class ClosedPipe
{
public:
    ClosedPipe();
    ~ClosedPipe();
    ClosedPipe(const ClosedPipe &) = delete;
    ClosedPipe &operator=(const ClosedPipe &) = delete;

    bool isValid() const { return m_writeEnd >= 0; }
    // The process, once started, has these descriptors (1 for standard output, 2 for
    // standard error) on the pipe.
    void attach(QProcess &process, const QList<int> &descriptors) const;

private:
    int m_writeEnd = -1;
};

} // namespace mifare
