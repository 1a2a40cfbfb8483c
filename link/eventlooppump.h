#pragma once

#include "link/eventpump.h"

#include <QElapsedTimer>

namespace mifare {

// The real pump: the application's event loop and a monotonic clock.
class EventLoopPump : public EventPump
{
public:
    EventLoopPump();

    void processEvents() override;
    void waitFor(int ms, const std::function<bool()> &done) override;
    qint64 monotonicMs() const override;
    qint64 monotonicUs() const override;

private:
    QElapsedTimer m_clock;
};

} // namespace mifare
