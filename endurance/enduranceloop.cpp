#include "endurance/enduranceloop.h"

#include "card/cardops.h"
#include "endurance/looptext.h"
#include "link/eventpump.h"
#include "link/readerlink.h"
#include "protocol/cardlayout.h"
#include "text/hextext.h"

namespace mifare {

namespace {
// A reply timeout below this cannot be set from the window; it would make the pause a spin.
constexpr int MinPauseMs = 50;
} // namespace

EnduranceLoop::EnduranceLoop(Kind kind,
                             KeyType keyType,
                             quint8 block,
                             CardOps &card,
                             ReaderLink &link,
                             EventPump &pump,
                             LoopDisplay &display,
                             std::function<bool()> stopRequested)
    : m_kind(kind)
    , m_keyType(keyType)
    , m_block(block)
    , m_card(card)
    , m_link(link)
    , m_pump(pump)
    , m_display(display)
    , m_stopRequested(std::move(stopRequested))
{}

void EnduranceLoop::start()
{
    m_counters = {};
    // Both loops reset the other loop's labels too, so that nothing from an earlier run
    // of either stands beside the new counts.
    const QString zero = LoopCounter::text(0);
    const struct
    {
        LoopDisplay::Field field;
        QString value;
    } resets[] = {
            {LoopDisplay::QuerySum, zero},
            {LoopDisplay::CheckErrSum, zero},
            {LoopDisplay::ReadSum, zero},
            {LoopDisplay::ReadErrSum, zero},
            {LoopDisplay::ReadHex, QString()},
            {LoopDisplay::WriteSum, zero},
            {LoopDisplay::WriteErrSum, zero},
            {LoopDisplay::WriteHex, QString()},
    };
    for (const auto &reset : resets)
        m_display.showText(reset.field, looptext::label(reset.field, reset.value));
    m_pump.processEvents();
    m_startMs = m_pump.monotonicMs();
}

void EnduranceLoop::iterate()
{
    m_pump.processEvents();
    const QString elapsed = looptext::elapsed(m_pump.monotonicMs() - m_startMs);
    m_display.showText(LoopDisplay::TimeSum, looptext::label(LoopDisplay::TimeSum, elapsed));
    m_sendFailed = false;
    pass();
    if (m_sendFailed)
        pauseAfterSendFailure();
}

void EnduranceLoop::note(int result)
{
    m_sendFailed = result == ReaderLink::ResultSendFailed;
}

void EnduranceLoop::pass()
{
    const quint8 sector = quint8(cardlayout::sectorOf(m_block));
    const Answer<CardIdentity> found = m_card.RequestWithSerial();
    note(found.result);
    bool opened = found.ok();
    if (opened) {
        const Answer<> authenticated = m_card.authenticate(storedKey(m_keyType), sector);
        note(authenticated.result);
        opened = authenticated.ok();
    }
    if (!opened) {
        count(m_counters.requestFailures, LoopDisplay::QuerySum);
        return;
    }
    QString data;
    const bool passed = m_kind == Kind::Read ? readPass(data) : writePass();
    if (passed) {
        m_link.ReaderBeep();
        // The label keeps the last count of failures, so that a dropout stays visible.
        m_counters.requestFailures.reset();
    }
}

void EnduranceLoop::pauseAfterSendFailure()
{
    // Nothing went out, so nothing paced the pass: without a pause the loop would run as fast
    // as the processor can fail, filling the log, until the device is back.
    const int ms = qMax(m_link.FTimeoutMs, qint32(MinPauseMs));
    m_pump.waitFor(ms, [this] {
        return m_link.isShutDown() || (m_stopRequested && m_stopRequested());
    });
}

bool EnduranceLoop::readPass(QString &data)
{
    const Answer<Block> read = m_card.readBlock(m_block);
    note(read.result);
    if (!read.ok()) {
        count(m_counters.readErrors, LoopDisplay::ReadErrSum);
        return false;
    }
    data = hextext::toHex(*read.value);
    count(m_counters.reads, LoopDisplay::ReadSum);
    m_display.showText(LoopDisplay::ReadHex, looptext::label(LoopDisplay::ReadHex, data));
    return true;
}

bool EnduranceLoop::writePass()
{
    const QString pattern = looptext::testPattern(m_counters.writes.value());
    m_display.showText(LoopDisplay::WriteHex, looptext::label(LoopDisplay::WriteHex, pattern));
    // The pattern as the page shows it, and as bytes for the card: it is hex digits always.
    Block bytes{};
    hextext::parsePairs(pattern, bytes.data(), int(bytes.size()));
    const Answer<> written = m_card.writeBlock(m_block, bytes);
    note(written.result);
    if (!written.ok()) {
        // The writes counter stays, so the next pass tries the same pattern again.
        count(m_counters.writeErrors, LoopDisplay::WriteErrSum);
        return false;
    }
    count(m_counters.writes, LoopDisplay::WriteSum);
    QString data;
    if (!readPass(data))
        return false;
    if (data != pattern) {
        // No beep, and the request failures stand: this pass did not succeed.
        count(m_counters.verifyErrors, LoopDisplay::CheckErrSum);
        return false;
    }
    return true;
}

void EnduranceLoop::count(LoopCounter &counter, LoopDisplay::Field field)
{
    m_display.showText(field, looptext::label(field, counter.add()));
}

} // namespace mifare
