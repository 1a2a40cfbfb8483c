#pragma once

#include "reader.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace mifare::sim {

// What the reader can do wrong with a reply, on purpose.
enum class FaultKind {
    None,
    NoData,      // echoes the command and carries no data: 02 <code> <checksum>
    BadChecksum, // the checksum byte is off by one
    Noise,       // stray bytes on the line just before the reply
    Split,       // the reply in two pieces with a pause between them
    Late,        // the reply after a delay
    Drop,        // no reply; the command is carried out all the same
    Twice,       // the reply, and the same reply again: at once in one piece, or a gap after
};

struct Fault
{
    FaultKind kind = FaultKind::None;
    // The pause of Split, the delay of Late, the gap before the copy of Twice (-1: no gap, the
    // copy in the same piece as the reply).
    int ms = 0;
    // Only replies to this command code get it; -1: every reply.
    int command = -1;
};

// "nodata", "checksum", "noise", "split[=MS]", "late[=MS]", "drop", "twice[=MS]" or "none",
// each optionally followed by "@CODE" (two hex digits) to spoil replies to that command only.
std::optional<Fault> parseFault(const std::string &text);
std::string faultName(const Fault &fault);

// Bytes that go on the line after a pause.
struct Piece
{
    int pauseMs = 0;
    std::vector<std::uint8_t> bytes;
};

// What the fault makes of a reply.
std::vector<Piece> applyFault(const Fault &fault, const std::vector<std::uint8_t> &reply);

// The reader's end of the serial line. Bytes the host writes reach the reader as a line of
// `baud` bits per second would bring them (8N1: ten bits a byte), the reply leaves byte by
// byte at the same pace; with baud 0 the line takes no time. A partial frame is dropped once
// no byte has come for more than 100 ms.
class Line
{
public:
    using Clock = std::chrono::steady_clock;
    using Time = Clock::time_point;

    // What happened on the line, for the trace.
    struct Event
    {
        enum class Kind { Received, Unanswered, DroppedPartial, Sent };
        Kind kind;
        Time when;
        std::vector<std::uint8_t> bytes;
        std::string note;
    };

    Line(Reader &reader, int baud, int replyDelayMs);

    // Bits per second from now on (0: the line takes no time), as another reader or adapter
    // on the same port would bring its bytes.
    void setBaud(int baud);

    // Every reply from now on gets the fault (None clears it).
    void setFault(const Fault &fault) { m_fault = fault; }
    // Only the next reply gets it, or the one after `skip` replies it would have spoilt.
    void setNextFault(const Fault &fault, int skip = 0)
    {
        m_nextFault = fault;
        m_nextFaultSkip = skip;
    }
    // Requests answered so far (a dropped reply counts: the request was carried out).
    long answered() const { return m_answered; }

    // Bytes the host wrote, read off the terminal at `now`.
    void hostWrote(const std::uint8_t *data, std::size_t size, Time now);
    // Carries out everything due by `now`: requests that have arrived, partial input that
    // timed out. Returns the bytes to put on the terminal now, and adds to `events`.
    std::vector<std::uint8_t> advance(Time now, std::vector<Event> &events);
    // When something is next due; nothing while all is quiet.
    std::optional<Time> nextDue() const;

    Clock::duration byteTime() const { return m_byteTime; }

private:
    struct Timed
    {
        Time due;
        std::vector<std::uint8_t> bytes;
        std::string note; // set on the first byte of a piece
        std::vector<std::uint8_t> piece;
    };

    void answer(const Exchange &exchange, Time at, std::vector<Event> &events);

    Reader &m_reader;
    Clock::duration m_byteTime{};
    Clock::duration m_replyDelay{};
    Fault m_fault;
    std::optional<Fault> m_nextFault;
    int m_nextFaultSkip = 0;
    long m_answered = 0;
    std::deque<Timed> m_incoming;
    std::deque<Timed> m_outgoing;
    Time m_inFree{};
    Time m_outFree{};
    Time m_lastArrival{};
};

} // namespace mifare::sim
