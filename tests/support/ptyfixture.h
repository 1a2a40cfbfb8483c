#pragma once

#include "simprocess.h"
#include "windowdriver.h"

#include "link/deviceserialport.h"
#include "link/eventlooppump.h"

namespace mifare {

// The whole window on the real serial layer and real time, talking over a
// pseudo-terminal to the simulated reader program, as the program runs for a user.
class PtyFixture : public WindowDriver
{
public:
    // The reader is started with the arguments; the window's COM1 is its terminal.
    explicit PtyFixture(const QStringList &simArguments = {});
    ~PtyFixture() override;

    void forget() override;
    QStringList sent() const override;

    mutable SimProcess sim;
    DeviceSerialPort port;
    EventLoopPump pump;

private:
    mutable qsizetype m_forgotten = 0;
};

} // namespace mifare
