#pragma once

#include <QtGlobal>

#include <functional>

namespace mifare {

// Waiting on the user-interface thread: the window keeps processing its events while a
// transaction or a loop waits. Tests put a virtual clock behind it, so timeouts cost no
// real time and waits can be counted exactly.
class EventPump
{
public:
    virtual ~EventPump() = default;

    // Handles every event waiting in the queue and returns.
    virtual void processEvents() = 0;
    // Handles what is waiting, then goes on handling events as they come for up to ms
    // milliseconds, and returns as soon as done() holds after events were handled. The
    // thread never sleeps through events and never spins. done may be empty: the whole
    // time is waited.
    virtual void waitFor(int ms, const std::function<bool()> &done) = 0;
    virtual qint64 monotonicMs() const = 0;
    // The same clock in microseconds, for what happens within a byte's time on the line.
    virtual qint64 monotonicUs() const { return monotonicMs() * 1000; }
};

} // namespace mifare
