#include "link/eventlooppump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace mifare {

EventLoopPump::EventLoopPump()
{
    m_clock.start();
}

void EventLoopPump::processEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void EventLoopPump::waitFor(int ms, const std::function<bool()> &done)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if ((done && done()) || ms <= 0)
        return;

    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    timeout.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The dispatcher is about to sleep once it has handled everything that came in: the
    // moment to look whether what we wait for has happened.
    if (done) {
        QObject::connect(QAbstractEventDispatcher::instance(),
                         &QAbstractEventDispatcher::aboutToBlock,
                         &loop,
                         [&loop, &done] {
                             if (done())
                                 loop.quit();
                         });
    }
    timeout.start(ms);
    loop.exec();
}

qint64 EventLoopPump::monotonicMs() const
{
    return m_clock.elapsed();
}

qint64 EventLoopPump::monotonicUs() const
{
    return m_clock.nsecsElapsed() / 1000;
}

} // namespace mifare
