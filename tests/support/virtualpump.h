#pragma once

#include "link/eventpump.h"

#include <QtGlobal>

#include <functional>
#include <map>

namespace mifare {

// Real event processing, virtual time. A wait moves the clock on to the next thing that is
// due on the virtual line (a byte arriving, a gap running out) or to its end, whichever
// comes first, handling events at each step; it costs no real time, and every pass is
// counted, so waits can be checked exactly.
class VirtualPump : public EventPump
{
public:
    void processEvents() override;
    void waitFor(int ms, const std::function<bool()> &done) override;
    qint64 monotonicMs() const override { return nowUs / 1000; }
    qint64 monotonicUs() const override { return nowUs; }

    // Runs the action once the clock reaches atUs; one that is already due runs at the next
    // pass. Actions due at the same time run in the order they were scheduled.
    void schedule(qint64 atUs, std::function<void()> action);
    // Lets time pass with events handled, as the window does while nobody clicks.
    void idle(int ms) { waitFor(ms, {}); }

    qint64 nowUs = 0;
    // Event passes: each processEvents() and each waitFor().
    int passes = 0;
    // Runs at the start of each pass: lets a test act "while the program waits".
    std::function<void()> beforeProcessing;

private:
    void handleDue();

    std::multimap<qint64, std::function<void()>> m_due;
};

} // namespace mifare
