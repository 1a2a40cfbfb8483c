/*
 * Runs scheduled actions and Qt events against a clock that waitFor() moves by jumps, from one due
 * time to the next, up to the deadline.
 */
#include "virtualpump.h"

#include <QCoreApplication>

namespace mifare {

void VirtualPump::processEvents()
{
    ++passes;
    if (beforeProcessing)
        beforeProcessing();
    handleDue();
}

void VirtualPump::waitFor(int ms, const std::function<bool()> &done)
{
    processEvents();
    if ((done && done()) || ms <= 0)
        return;
    const qint64 deadlineUs = nowUs + qint64(ms) * 1000;
    for (;;) {
        const bool nextBeforeDeadline = !m_due.empty() && m_due.begin()->first <= deadlineUs;
        // At 1000 µs, a 5 ms wait with an action due at 3000 stops at 3000, then 6000; max() keeps
        // overdue actions from turning time back.
        nowUs = nextBeforeDeadline ? std::max(nowUs, m_due.begin()->first) : deadlineUs;
        handleDue();
        if (!nextBeforeDeadline || (done && done()))
            return;
    }
}

void VirtualPump::schedule(qint64 atUs, std::function<void()> action)
{
    m_due.emplace(atUs, std::move(action));
}

void VirtualPump::handleDue()
{
    while (!m_due.empty() && m_due.begin()->first <= nowUs) {
        // Taken out before it runs, so the action may itself schedule or wait.
        auto action = std::move(m_due.begin()->second);
        m_due.erase(m_due.begin());
        action();
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace mifare
