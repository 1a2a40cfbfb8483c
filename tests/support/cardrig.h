#pragma once

#include "fakeserialport.h"
#include "testconsole.h"
#include "virtualpump.h"

#include "card/cardops.h"
#include "card/wholecard.h"
#include "link/readerlink.h"
#include "sim/reader.h"

namespace mifare {

// The card operations without the window: the link on the in-process simulated reader, a
// virtual clock, and a console that records what the operations report.
struct CardRig
{
    explicit CardRig(sim::ReaderOptions options = {})
        : reader(options)
        , port(pump, &reader)
        , link(port, pump)
        , card(link, console)
    {
        port.setPortName(QStringLiteral("COM1"));
        port.open();
    }

    sim::Reader reader;
    VirtualPump pump;
    FakeSerialPort port;
    TestConsole console;
    ReaderLink link;
    CardOps card;
};

// A restore with the trailers or without them, and nothing more allowed.
inline WholeCard::RestoreResult restoreWith(WholeCard &whole, const CardImage &image, bool trailers)
{
    WholeCard::RestoreOptions options;
    options.trailers = trailers;
    return whole.restore(image, options);
}

} // namespace mifare
