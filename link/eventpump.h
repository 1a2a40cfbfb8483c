#pragma once

#include <QtGlobal>

// Waiting on the user-interface thread: process what is pending, sleep, and read a
// monotonic clock. Tests put a virtual clock behind it, so timeouts cost no real time
// and waits can be counted exactly.
class EventPump
{
public:
    virtual ~EventPump() = default;

    virtual void processEvents() = 0;
    virtual void sleepMs(int ms) = 0;
    virtual qint64 monotonicMs() const = 0;
};
