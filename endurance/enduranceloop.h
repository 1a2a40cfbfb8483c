#pragma once

#include "protocol/card.h"

#include "endurance/loopcounter.h"
#include "endurance/loopdisplay.h"

#include <QtGlobal>

#include <functional>

namespace mifare {

class CardOps;
class EventPump;
class ReaderLink;

// One run of the read loop or of the write/verify loop against one block. The page calls
// start() once and then iterate() for as long as its running flag stays set; the key type
// and the block are fixed for the run. stopRequested tells a pause of the loop's own that
// the run is to end.
class EnduranceLoop
{
public:
    enum class Kind { Read, Write };

    struct Counters
    {
        LoopCounter requestFailures;
        LoopCounter reads;
        LoopCounter readErrors;
        LoopCounter writes;
        LoopCounter writeErrors;
        LoopCounter verifyErrors;
    };

    EnduranceLoop(Kind kind,
                  KeyType keyType,
                  quint8 block,
                  CardOps &card,
                  ReaderLink &link,
                  EventPump &pump,
                  LoopDisplay &display,
                  std::function<bool()> stopRequested = {});

    // Zeroes the counters, resets the labels (the elapsed time keeps its text), lets the
    // window show them and starts the clock.
    void start();
    // One pass: request and authenticate, then read, or write, read back and compare. A
    // pass whose request could not be sent at all (the port is closed) then waits one reply
    // timeout, so that a loop on a vanished device does not spin.
    void iterate();

    Counters &counters() { return m_counters; }

private:
    void pass();
    // Keeps whether the exchange could not be sent at all.
    void note(int result);
    void pauseAfterSendFailure();
    void count(LoopCounter &counter, LoopDisplay::Field field);
    // The rest of an iteration after the sector was authenticated; false where it stopped.
    bool readPass(QString &data);
    bool writePass();

    const Kind m_kind;
    const KeyType m_keyType;
    bool m_sendFailed = false;
    const quint8 m_block;
    CardOps &m_card;
    ReaderLink &m_link;
    EventPump &m_pump;
    LoopDisplay &m_display;
    std::function<bool()> m_stopRequested;
    Counters m_counters;
    qint64 m_startMs = 0;
};

} // namespace mifare
