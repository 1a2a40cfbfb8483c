#pragma once

#include <QString>

namespace mifare {

// One counter of an endurance run. The labels have room for seven digits, so a counter
// shows the value that reached a million once and then starts again from one.
class LoopCounter
{
public:
    static constexpr int Wrap = 1000000;

    // Counts one event and returns its text ("%.7d"); a value that reached Wrap is shown,
    // then set back to 0.
    QString add();
    void reset() { m_value = 0; }
    int value() const { return m_value; }
    // Lets a test start a counter near its wrap.
    void setValue(int value) { m_value = value; }

    static QString text(int value);

private:
    int m_value = 0;
};

} // namespace mifare
