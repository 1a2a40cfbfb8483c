#pragma once

#include "linefault.h"
#include "readerfirmware.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace peer {

// The serial line between the program and the reader, at the pace of a real line: every byte
// takes ten bit times to cross, in each direction. A request is carried out when its last byte
// is in; the reader has one transmitter, which sends one frame at a time, byte by byte.
class PacedLine
{
public:
    // baud 0: the line takes no time.
    PacedLine(int master, long baud, bool trace, ReaderFirmware &firmware);

    // Starts the receiver and the reader; they run as long as the process does.
    void start();

    // Spoils the reply to the (after + 1)-th request answered from now on.
    void setFault(const std::optional<LineFault> &fault, long after);
    long seen();

    // Runs f with the reader and its card to itself, between two frames' handling.
    template<typename F>
    auto locked(F f)
    {
        std::lock_guard guard(m_mutex);
        return f();
    }

private:
    struct Request
    {
        Frame bytes;
        std::int64_t in = 0;
    };

    struct Outgoing
    {
        Frame bytes;
        std::int64_t due = 0;
        long seq = 0;
        bool copy = false;
        std::optional<LineFault> fault; // the fault spoiling this frame, or its copy's
        std::size_t pauseAt = 0;        // split: the bytes before the pause
        std::int64_t pause = 0;
    };

    void receive();
    void run();
    void carryOut(const Request &request);
    std::optional<std::size_t> nextToSend(std::int64_t now) const;
    std::int64_t byteWritten(std::size_t index) const;
    void trace(std::int64_t at, const char *what, const Frame &bytes, const std::string &note);

    int m_master = -1;
    std::int64_t m_byteNs = 0;
    bool m_trace = false;
    ReaderFirmware &m_firmware;
    std::int64_t m_started = 0;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    // The receiving side: the request coming in and the time its last byte is in.
    Frame m_partial;
    std::int64_t m_lastIn = 0;
    std::int64_t m_receiverFree = 0;
    std::deque<Request> m_requests;
    long m_seen = 0;
    // The fault waiting for its request.
    std::optional<LineFault> m_fault;
    long m_faultAfter = 0;
    // The transmitter: frames waiting for it, in the order they were made, and the one it sends.
    std::vector<Outgoing> m_waiting;
    long m_nextSeq = 0;
    std::optional<Outgoing> m_sending;
    std::int64_t m_sendStart = 0;
    std::size_t m_sent = 0;
    std::int64_t m_transmitterFree = 0;
};

} // namespace peer
