#include "link/qteventpump.h"

#include <QCoreApplication>
#include <QThread>

QtEventPump::QtEventPump()
{
    m_clock.start();
}

void QtEventPump::processEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtEventPump::sleepMs(int ms)
{
    if (ms > 0)
        QThread::msleep(ulong(ms));
}

qint64 QtEventPump::monotonicMs() const
{
    return m_clock.elapsed();
}
