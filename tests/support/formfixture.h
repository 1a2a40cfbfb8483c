#pragma once

#include "fakeserialport.h"
#include "virtualpump.h"
#include "windowdriver.h"

#include "sim/reader.h"

namespace mifare {

// The whole window on the in-process simulated reader and a virtual clock: fast, exact,
// every frame seen.
class FormFixture : public WindowDriver
{
public:
    explicit FormFixture(sim::ReaderOptions options = {});
    ~FormFixture() override;

    void forget() override;
    QStringList sent() const override;

    sim::Reader reader;
    VirtualPump pump;
    FakeSerialPort port;
};

} // namespace mifare
