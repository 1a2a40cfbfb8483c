#include "link/readerlink.h"

#include "link/eventpump.h"
#include "link/linktrace.h"
#include "link/serialport.h"

#include <algorithm>
#include <cstring>

namespace mifare {

namespace {
constexpr int PollStepMs = 50;
constexpr int SettleAfterOpenMs = 100;

QByteArrayView bytesOf(const quint8 *data, qsizetype count)
{
    return QByteArrayView(reinterpret_cast<const char *>(data), count);
}
} // namespace

ReaderLink::ReaderLink(SerialPort &port, EventPump &pump, QObject *parent)
    : QObject(parent)
    , m_port(port)
    , m_pump(pump)
{
    connect(&m_port, &SerialPort::receiveData, this, [this](const QByteArray &chunk) {
        MyDeviceReceiveData(reinterpret_cast<const quint8 *>(chunk.constData()),
                            quint16(std::min<qsizetype>(chunk.size(), 0xFFFF)));
    });
    connect(&m_port, &SerialPort::lineActivity, this, &ReaderLink::noteActivity);
    connect(&m_port, &SerialPort::deviceLost, this, &ReaderLink::noteLost);
    connect(&m_port, &SerialPort::reopened, this, &ReaderLink::portReopened);
}

void ReaderLink::setRequest(quint8 command, std::span<const quint8> data)
{
    frame::lay(FFrame.data(), command, data);
}

ReaderLink::Reply ReaderLink::exchange(quint8 command, std::span<const quint8> data)
{
    setRequest(command, data);
    Reply reply;
    reply.result = Transact();
    if (reply.ok())
        reply.data = std::span<const quint8>(FFrame.data() + frame::MinLength,
                                             FFrame[0] - frame::MinLength);
    return reply;
}

int ReaderLink::Transact()
{
    const quint8 length = FFrame[0];
    const quint8 command = FFrame[1];
    FFrame[length] = frame::checksum(FFrame.data(), length);
    m_earlierInDoubt = false;
    if (isShutDown())
        return finish(ResultSendFailed, command, m_pump.monotonicMs());

    // The bytes of a late or damaged reply may still be coming; sent now, this request could
    // take them for its own reply. What arrives before the line falls quiet is thrown away.
    const bool afterFailure = m_state == State::AfterFailure || m_state == State::LostAfterFailure;
    if (afterFailure && m_port.isOpen())
        waitUntilQuiet(m_pump.monotonicMs(), true);
    if (afterFailure)
        on(Event::Quiet);

    // Whatever came in before this request cannot be its reply. Bytes since the last reply,
    // unless stragglers of a failure were expected, say that reply was not alone.
    m_port.discardInput();
    const bool strayBefore = m_idleActivity && !afterFailure;
    m_idleActivity = false;
    const qint64 started = m_pump.monotonicMs();
    const qint64 writtenUs = m_pump.monotonicUs();
    const int requestBytes = length + 1;
    qCDebug(lcLink).noquote() << linktrace::now() << "->"
                              << linktrace::hex(bytesOf(FFrame.data(), requestBytes));
    if (!m_port.write(FFrame.data(), quint16(requestBytes)))
        return finish(ResultSendFailed, command, started);

    FFrameReceived = false;
    m_receivedLength = 0;
    // The reader hears the request only once its last byte has crossed the line, and its
    // first byte back takes a byte time more. On a line that keeps that pace, what comes
    // sooner is the tail of an earlier reply: a copy of it, or one that came late. A tenth off
    // allows for a reader whose clock runs fast.
    m_seen = {};
    m_seen.staleUntilUs = m_linePaced ? writtenUs + qint64(requestBytes + 1) * ByteTimeUs * 9 / 10
                                      : writtenUs;
    m_phase = afterFailure ? Phase::WaitingAfterFailure : Phase::Waiting;
    // Early bytes end the wait once a reply could have come, or once they make a frame:
    // a line that turned fast brings a whole reply at once, which says so.
    const auto answeredOrClosing = [this] {
        return FFrameReceived || isShutDown()
               || (m_seen.stale && m_pump.monotonicUs() >= m_seen.staleUntilUs);
    };
    bool received = false;
    for (qint32 elapsed = 0; elapsed < FTimeoutMs && !isShutDown(); elapsed += PollStepMs) {
        m_pump.waitFor(PollStepMs, answeredOrClosing);
        if (FFrameReceived && !isShutDown()) {
            received = true;
            break;
        }
        if (m_seen.stale)
            break;
    }
    // A reply to the request that failed may still have been on its way when this one went
    // out, and come first. A reader answers in turn, so the reply to this request is the last
    // frame before the line falls quiet; the chunks that come meanwhile overwrite the buffer
    // as they always do.
    if (received && afterFailure && !m_seen.stale)
        waitUntilQuiet(started, false);
    // Nor can a reply be whole before the request and all of its own bytes have crossed a
    // paced line, however late the program noticed its first byte.
    if (received && m_linePaced && !m_seen.stale
        && (m_seen.lastChunkUs - writtenUs) * 10
                   < qint64(requestBytes + m_receivedLength) * ByteTimeUs * 9) {
        qCDebug(lcLink).noquote() << linktrace::now()
                                  << "a reply whole before one could have come: not this reply";
        m_seen.stale = true;
    }
    if (m_seen.stale && received && wholeFrame() && fasterThanThePace(writtenUs)) {
        qCDebug(lcLink).noquote() << linktrace::now()
                                  << "a whole reply sooner than the line's pace: not paced";
        m_linePaced = false;
        m_seen.stale = false;
    }
    m_phase = Phase::Idle;
    m_earlierInDoubt = strayBefore || m_seen.stale || m_seen.followed;
    if (received)
        m_lastReplyUs = m_seen.lastChunkUs;
    if (m_seen.stale)
        return damaged(command, started);
    if (!received) {
        on(Event::Failed);
        return finish(ResultNoReply, command, started);
    }

    const quint8 replyLength = FFrame[0];
    if (replyLength < frame::MinLength || m_receivedLength < replyLength + 1
        || frame::checksum(FFrame.data(), replyLength) != FFrame[replyLength]) {
        return damaged(command, started);
    }

    // A reply that checks out is the reader's, whatever it says.
    on(Event::Answered);
    // Two frames where one was asked for: which of them answers this request cannot be told.
    if (m_seen.followed)
        return damaged(command, started);
    if (!afterFailure)
        learnPace(requestBytes, replyLength + 1, writtenUs);
    if (FFrame[1] != command && FFrame[1] != 0)
        return finish(FFrame[1], command, started);
    // A success that lacks the data its caller reads would show bytes the reader never
    // sent: whatever the buffer held before.
    if (std::size_t(replyLength - frame::MinLength) < frame::replyDataSize(command))
        return finish(ResultChecksumError, command, started);
    return finish(ResultOk, command, started);
}

bool ReaderLink::lastReplyAlone()
{
    if (m_lastReplyUs >= 0 && !m_idleActivity && !isShutDown()) {
        const qint64 leftUs = m_lastReplyUs + qint64(GuardByteTimes) * ByteTimeUs
                              - m_pump.monotonicUs();
        // Whatever is already in is handled even when the time has passed.
        m_pump.waitFor(int(std::max<qint64>(0, (leftUs + 999) / 1000)),
                       [this] { return m_idleActivity || isShutDown(); });
    }
    return !m_idleActivity;
}

void ReaderLink::announceConnection(bool connected)
{
    m_connected = connected;
    emit connectionChanged(connected);
}

void ReaderLink::on(Event event)
{
    if (m_state == State::ShutDown)
        return;
    const bool lost = awaitingAnswer();
    switch (event) {
    case Event::Failed:
        m_quietSinceMs = m_pump.monotonicMs();
        m_state = lost ? State::LostAfterFailure : State::AfterFailure;
        break;
    case Event::Quiet:
        m_state = lost ? State::Lost : State::Ready;
        break;
    case Event::Answered:
        // A request after a failure waited for the quiet first: nothing is pending here.
        m_state = State::Ready;
        if (lost)
            announceConnection(true);
        break;
    case Event::Lost:
        // The device that comes back, or the one opened next, may keep another pace.
        m_linePaced = false;
        m_state = m_state == State::AfterFailure || m_state == State::LostAfterFailure
                          ? State::LostAfterFailure
                          : State::Lost;
        announceConnection(false);
        break;
    case Event::Closing:
        m_state = State::ShutDown;
        break;
    }
}

bool ReaderLink::wholeFrame() const
{
    const quint8 replyLength = FFrame[0];
    return replyLength >= frame::MinLength && m_receivedLength == replyLength + 1
           && frame::checksum(FFrame.data(), replyLength) == FFrame[replyLength];
}

bool ReaderLink::fasterThanThePace(qint64 writtenUs) const
{
    // Every byte of it but the first crossed the line after the request was written: at the
    // reader's pace that takes a byte time each, however late the program looks.
    return m_seen.replyDoneUs >= 0
           && (m_seen.replyDoneUs - writtenUs) * 10 < qint64(m_receivedLength - 1) * ByteTimeUs * 9;
}

int ReaderLink::damaged(quint8 command, qint64 startedMs)
{
    on(Event::Failed);
    return finish(ResultChecksumError, command, startedMs);
}

void ReaderLink::learnPace(int requestBytes, int replyBytes, qint64 writtenUs)
{
    // A reply whose bytes came one by one over most of the time they take on a serial line
    // shows a paced line. One that was whole sooner than its bytes and the request's could
    // have crossed such a line shows a line that takes no time. Anything between says
    // nothing: a busy program may read a paced reply at once, but never early.
    if (m_seen.firstByteUs < 0 || m_seen.replyDoneUs < 0)
        return;
    const qint64 spreadUs = m_seen.replyDoneUs - m_seen.firstByteUs;
    if (spreadUs * 2 >= qint64(replyBytes - 1) * ByteTimeUs)
        m_linePaced = true;
    else if ((m_seen.replyDoneUs - writtenUs) * 2 < qint64(requestBytes + replyBytes) * ByteTimeUs)
        m_linePaced = false;
}

void ReaderLink::noteActivity()
{
    const qint64 nowUs = m_pump.monotonicUs();
    m_quietSinceMs = nowUs / 1000;
    if (m_phase == Phase::Idle)
        m_idleActivity = true;
    if (m_phase != Phase::Waiting && m_phase != Phase::WaitingAfterFailure)
        return;
    if (m_seen.firstByteUs < 0)
        m_seen.firstByteUs = nowUs;
    if (nowUs < m_seen.staleUntilUs) {
        qCDebug(lcLink).noquote() << linktrace::now()
                                  << "bytes before the reply could have come: not this reply";
        m_seen.stale = true;
    }
}

int ReaderLink::finish(int result, quint8 command, qint64 startedMs)
{
    m_lastResult = result;
    qCDebug(lcLink).noquote() << linktrace::now()
                              << QStringLiteral("0x%1: result %2 after %3 ms")
                                         .arg(command, 2, 16, QLatin1Char('0'))
                                         .arg(result)
                                         .arg(m_pump.monotonicMs() - startedMs);
    return result;
}

void ReaderLink::waitUntilQuiet(qint64 fromMs, bool discard)
{
    // Until nothing has come for QuietMs, and never longer than one reply timeout from fromMs.
    const Phase was = m_phase;
    if (discard)
        m_phase = Phase::Quieting;
    for (;;) {
        const qint64 now = m_pump.monotonicMs();
        const qint64 quiet = now - m_quietSinceMs;
        const qint64 left = qint64(FTimeoutMs) - (now - fromMs);
        if (quiet >= QuietMs || left <= 0 || isShutDown())
            break;
        if (discard)
            m_port.discardInput();
        m_pump.waitFor(int(std::min(QuietMs - quiet, left)), [this] { return isShutDown(); });
    }
    m_phase = was;
}

void ReaderLink::MyDeviceReceiveData(const quint8 *buffer, quint16 bufferLength)
{
    const bool dropped = m_phase == Phase::Quieting;
    qCDebug(lcLink).noquote() << linktrace::now() << (dropped ? "<- (dropped)" : "<-")
                              << linktrace::hex(bytesOf(buffer, bufferLength));
    if (dropped)
        return;
    const bool waiting = m_phase == Phase::Waiting || m_phase == Phase::WaitingAfterFailure;
    if (m_phase == Phase::Idle)
        m_idleActivity = true;
    if (m_phase == Phase::Waiting && FFrameReceived)
        m_seen.followed = true;
    if (waiting) {
        m_seen.lastChunkUs = m_pump.monotonicUs();
        if (m_seen.replyDoneUs < 0)
            m_seen.replyDoneUs = m_seen.lastChunkUs;
    }
    const std::size_t kept = std::min<std::size_t>(bufferLength, FFrame.size());
    std::memcpy(FFrame.data(), buffer, kept);
    m_receivedLength = int(kept);
    FFrameReceived = true;
}

bool ReaderLink::TestLink()
{
    return exchange(frame::CmdLinkTest, {0}).ok();
}

void ReaderLink::ReaderBeep()
{
    if (FBeepEnabled)
        exchange(frame::CmdBeep);
}

ReaderLink::ConnectOutcome ReaderLink::connectPort(int portIndex)
{
    m_port.close();
    // Another device may keep another pace, and nothing it sends follows a reply of ours.
    m_linePaced = false;
    m_idleActivity = false;
    m_lastReplyUs = -1;
    m_port.setPortName(QStringLiteral("COM%1").arg(portIndex + 1));
    if (!m_port.open()) {
        noteLost();
        return ConnectOutcome::OpenFailed;
    }
    return testOpenPort();
}

void ReaderLink::settleAfterOpen()
{
    m_pump.waitFor(SettleAfterOpenMs, [this] { return isShutDown(); });
}

ReaderLink::ConnectOutcome ReaderLink::testOpenPort()
{
    settleAfterOpen();
    const bool linked = TestLink();
    announceConnection(linked);
    return linked ? ConnectOutcome::Linked : ConnectOutcome::NotLinked;
}

void ReaderLink::noteLost()
{
    on(Event::Lost);
}

} // namespace mifare
