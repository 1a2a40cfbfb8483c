#pragma once

#include <QList>

class QProcess;

namespace mifare {

// A pipe whose reader has stopped reading, filled to the brim and never emptied: what a
// program's output goes into when the pager after it is left standing. A write to it waits,
// for as long as the pipe lives.
class StalledPipe
{
public:
    StalledPipe();
    ~StalledPipe();
    StalledPipe(const StalledPipe &) = delete;
    StalledPipe &operator=(const StalledPipe &) = delete;

    bool isValid() const { return m_writeEnd >= 0; }
    // The process, once started, has these descriptors (1 for standard output, 2 for
    // standard error) on the pipe.
    void attach(QProcess &process, const QList<int> &descriptors) const;

private:
    int m_readEnd = -1;
    int m_writeEnd = -1;
};

} // namespace mifare
