#pragma once

#include "endurance/loopcounter.h"
#include "endurance/loopdisplay.h"

#include <QtGlobal>

class CardOps;
class EventPump;
class ReaderLink;

// One run of the read loop or of the write/verify loop against one block. The page calls
// start() once and then iterate() for as long as its running flag stays set; the key type
// and the block are fixed for the run.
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
                  quint8 keyType,
                  quint8 block,
                  CardOps &card,
                  ReaderLink &link,
                  EventPump &pump,
                  LoopDisplay &display);

    // A sector trailer carries the sector's keys and access bits: writing test patterns
    // into it would lock the sector.
    static bool isTrailer(int block) { return block % 4 == 3; }

    // Zeroes the counters, resets the labels (the elapsed time keeps its text), lets the
    // window show them and starts the clock.
    void start();
    // One pass: request and authenticate, then read, or write, read back and compare.
    void iterate();

    Counters &counters() { return m_counters; }

private:
    void count(LoopCounter &counter, LoopDisplay::Field field);
    // The rest of an iteration after the sector was authenticated; false where it stopped.
    bool readPass(QString &data);
    bool writePass();

    const Kind m_kind;
    const quint8 m_keyType;
    const quint8 m_block;
    CardOps &m_card;
    ReaderLink &m_link;
    EventPump &m_pump;
    LoopDisplay &m_display;
    Counters m_counters;
    qint64 m_startMs = 0;
};
