#pragma once

#include "link/eventpump.h"

#include <QElapsedTimer>

// The real pump: the application's pending events, a real sleep, a monotonic clock.
class QtEventPump : public EventPump
{
public:
    QtEventPump();

    void processEvents() override;
    void sleepMs(int ms) override;
    qint64 monotonicMs() const override;

private:
    QElapsedTimer m_clock;
};
