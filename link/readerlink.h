#pragma once

#include "protocol/frame.h"

#include <QObject>

#include <array>
#include <initializer_list>
#include <span>

namespace mifare {

class EventPump;
class SerialPort;

// The one road to the reader: a request is built in FFrame, Transact() sends it, waits for
// the reply while keeping the window alive and verifies it. The reply lands in the same
// buffer, so a caller reads its data from FFrame right after a successful Transact().
class ReaderLink : public QObject
{
    Q_OBJECT

public:
    // Result codes of Transact() besides 0 (success) and the reader's own status bytes.
    enum Result : int {
        ResultOk = 0,
        ResultChecksumError = 12,
        ResultSendFailed = 20,
        ResultNoReply = 22,
    };

    // The line failed, not the reader: no reply, a damaged one, or none could be sent. A
    // reader's own status byte of the same value cannot be told apart; it is taken as the
    // line's, which costs no more than a try again.
    static constexpr bool isLineFailure(int result)
    {
        return result == ResultChecksumError || result == ResultSendFailed
               || result == ResultNoReply;
    }

    // What one exchange came to: the result Transact() returned, and the reply's data, the
    // bytes after its command byte, valid until the next exchange.
    struct Reply
    {
        int result = ResultOk;
        std::span<const quint8> data;

        bool ok() const { return result == ResultOk; }
        bool lineFailed() const { return isLineFailure(result); }
    };

    enum class ConnectOutcome { Linked, NotLinked, OpenFailed };

    ReaderLink(SerialPort &port, EventPump &pump, QObject *parent = nullptr);

    // Builds the request [L][command][data] in FFrame; Transact() adds the checksum. Every
    // request is built here.
    void setRequest(quint8 command, std::span<const quint8> data = {});
    void setRequest(quint8 command, std::initializer_list<quint8> data)
    {
        setRequest(command, std::span<const quint8>(data.begin(), data.size()));
    }

    int Transact();
    // Builds the request, runs Transact() and says what came of it: the way every command goes.
    Reply exchange(quint8 command, std::span<const quint8> data = {});
    Reply exchange(quint8 command, std::initializer_list<quint8> data)
    {
        return exchange(command, std::span<const quint8>(data.begin(), data.size()));
    }
    void MyDeviceReceiveData(const quint8 *buffer, quint16 bufferLength);
    bool TestLink();
    void ReaderBeep();

    // Closes the port, opens "COM<portIndex + 1>" and tests the link on it.
    ConnectOutcome connectPort(int portIndex);
    // The link test on the port as it is open now, once it has had 100 ms to settle. The
    // window reports the outcome and beeps after a good one.
    ConnectOutcome testOpenPort();
    // The 100 ms a port is given after it opened, before anything is sent.
    void settleAfterOpen();

    // What the link knows of the line between two exchanges.
    enum class State {
        Ready,            // a request goes out at once
        AfterFailure,     // the last reply did not come whole, and its bytes may still come:
                          // the next request waits for the line to fall quiet
        Lost,             // the device was lost or a port could not be opened, and the reader
                          // has not answered since
        LostAfterFailure, // both
        ShutDown,         // the window is closing: every request fails with 20, unsent
    };
    State state() const { return m_state; }

    // The window is closing: a wait in progress ends at once with 22, and every later
    // request fails with 20 without being sent.
    void shutDown() { on(Event::Closing); }
    bool isShutDown() const { return m_state == State::ShutDown; }
    // The device was lost or a port could not be opened, and the reader has not answered
    // since.
    bool awaitingAnswer() const
    {
        return m_state == State::Lost || m_state == State::LostAfterFailure;
    }
    // What the last Transact() returned.
    int lastResult() const { return m_lastResult; }
    // What connectionChanged() said last: a window that opens later shows the same.
    bool connected() const { return m_connected; }

    SerialPort &port() const { return m_port; }
    EventPump &pump() const { return m_pump; }

    std::array<quint8, frame::MaxFrameSize> FFrame{};
    bool FFrameReceived = false;

    // Options, for the running program only.
    bool FBeepEnabled = true;
    quint8 FRequestMode = 0;
    qint32 FTimeoutMs = DefaultTimeoutMs;

    // The reply timeout at start, and the range the options page and the command line take.
    static constexpr qint32 DefaultTimeoutMs = 500;
    static constexpr qint32 MinTimeoutMs = 100;
    static constexpr qint32 MaxTimeoutMs = 30000;

    // Time the line must have been quiet before a request follows one that failed.
    static constexpr int QuietMs = 100;
    // One byte on the reader's line: ten bits at 9600 bit/s.
    static constexpr int ByteTimeUs = 1042;

    // Whether the reader's bytes have been seen to come at the pace of the line, one a byte
    // time, as a serial line brings them. Only then can a byte be known to have come too early
    // to be part of the reply; a pseudo-terminal whose far end does not pace the line brings a
    // reply at once. Learnt from every reply that comes alone; a port opened starts unpaced.
    bool linePaced() const { return m_linePaced; }

    // The protocol numbers nothing, so only the line's timing tells a reply from a copy of an
    // earlier one that a reader or an adapter sent twice, or from a late reply. The exchange
    // that just ended saw what a lone reply to the one before it would not have brought: bytes
    // between the two, bytes sooner than its own request could have been answered, or a second
    // frame. Then the reply the exchange before took may not have been its own.
    bool earlierInDoubt() const { return m_earlierInDoubt; }
    // Watches the line past the last reply for anything that follows it: true when it stayed
    // quiet. A copy that came in place of the last reply has the real one right behind it, so
    // this confirms the last exchange of a run.
    bool lastReplyAlone();
    // Bytes came where none belonged: the next request waits for the line to fall quiet first.
    void distrustLine() { on(Event::Failed); }
    // How long lastReplyAlone() watches, in byte times from the last reply: the longest reply
    // and a few byte times more, so that a reply behind it is seen even where its bytes reach
    // the program only once the frame is whole (a busy program, an adapter that holds bytes
    // back for a while).
    static constexpr int GuardByteTimes = 24;

signals:
    // Whether a reader answers, as the status bar shows it: after every link test; false
    // as soon as the device is lost or a port cannot be opened; true again as soon as the
    // reader answers anything after that.
    void connectionChanged(bool connected);
    // The port that lost its device, or could not be opened, is open again.
    void portReopened();

private:
    // What moves the state on.
    enum class Event {
        Failed,   // no reply, or a damaged one
        Quiet,    // the line fell quiet before a request after a failure
        Answered, // a reply checked out: the reader is there
        Lost,     // the device went, or could not be opened
        Closing,
    };
    // The one place the state changes, and the signal a change gives.
    void on(Event event);
    void announceConnection(bool connected);

    // What an exchange in progress does with the bytes that come.
    enum class Phase {
        Idle,                // no request waits: a chunk is copied and nothing more
        Quieting,            // before a request, after a failure: what comes is thrown away
        Waiting,             // one frame is the reply; a second makes it doubtful
        WaitingAfterFailure, // the last frame before the line falls quiet is the reply
    };

    void waitUntilQuiet(qint64 fromMs, bool discard);
    int finish(int result, quint8 command, qint64 startedMs);
    int damaged(quint8 command, qint64 startedMs);
    void noteLost();
    void noteActivity();
    void learnPace(int requestBytes, int replyBytes, qint64 writtenUs);
    // A whole, well-formed frame in the buffer, exactly as long as its length byte says.
    bool wholeFrame() const;
    // The frame came whole sooner after the request than a 9600 bit/s line could bring it even
    // if its first byte was already on its way: the line is not paced after all.
    bool fasterThanThePace(qint64 writtenUs) const;

    SerialPort &m_port;
    EventPump &m_pump;
    // Size of the chunk that set FFrameReceived: a reply counts only when it came whole.
    int m_receivedLength = 0;
    int m_lastResult = ResultOk;
    State m_state = State::Ready;
    Phase m_phase = Phase::Idle;
    qint64 m_quietSinceMs = 0;
    // What the exchange in progress has seen of the line.
    struct Seen
    {
        // Bytes before this came before any reply could have: the tail of something else,
        // and the exchange cannot be trusted.
        qint64 staleUntilUs = 0;
        bool stale = false;
        // A second frame came in the same wait: the first may not have been the reply.
        bool followed = false;
        qint64 firstByteUs = -1;
        // When the first chunk came, and the last.
        qint64 replyDoneUs = -1;
        qint64 lastChunkUs = -1;
    };
    Seen m_seen;
    bool m_linePaced = false;
    // Bytes came while no exchange waited: after the last reply, and before the next request.
    bool m_idleActivity = false;
    bool m_earlierInDoubt = false;
    // When the last reply was whole.
    qint64 m_lastReplyUs = -1;
    bool m_connected = false;
};

} // namespace mifare
