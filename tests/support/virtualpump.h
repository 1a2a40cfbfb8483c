#pragma once

#include "link/eventpump.h"

#include <QCoreApplication>

#include <functional>

// Real event processing, virtual time: a sleep only moves the clock on, and every pass is
// counted, so waits can be checked exactly and cost nothing.
class VirtualPump : public EventPump
{
public:
    void processEvents() override
    {
        ++passes;
        if (beforeProcessing)
            beforeProcessing();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    void sleepMs(int ms) override
    {
        ++sleeps;
        nowMs += ms;
    }
    qint64 monotonicMs() const override { return nowMs; }

    qint64 nowMs = 0;
    int passes = 0;
    int sleeps = 0;
    // Runs at the start of each pass: lets a test act "while the program waits".
    std::function<void()> beforeProcessing;
};
