#include "pacedline.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace peer {

namespace {

constexpr std::int64_t msNs = 1000000;
// A request whose next byte is longer in coming than this is given up, as a reader's receiver
// gives up a frame cut short.
constexpr std::int64_t partialTimeout = 100 * msNs;
// The stray bytes of the fault "noise".
constexpr std::uint8_t noise[] = {0x5a, 0xa5, 0x3c};

std::int64_t monotonic()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void sleepUntil(std::int64_t at)
{
    timespec t{};
    t.tv_sec = at / 1000000000;
    t.tv_nsec = at % 1000000000;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

// steady_clock is CLOCK_MONOTONIC, so a deadline of the one is a deadline of the other.
std::chrono::steady_clock::time_point steadyAt(std::int64_t at)
{
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(at));
}

} // namespace

PacedLine::PacedLine(int master, long baud, bool trace, ReaderFirmware &firmware)
    : m_master(master)
    , m_byteNs(baud > 0 ? (10 * 1000000000LL + baud / 2) / baud : 0)
    , m_trace(trace)
    , m_firmware(firmware)
    , m_started(monotonic())
{}

void PacedLine::start()
{
    std::thread(&PacedLine::receive, this).detach();
    std::thread(&PacedLine::run, this).detach();
}

void PacedLine::setFault(const std::optional<LineFault> &fault, long after)
{
    std::lock_guard guard(m_mutex);
    m_fault = fault;
    m_faultAfter = after;
}

long PacedLine::seen()
{
    std::lock_guard guard(m_mutex);
    return m_seen;
}

// The program's bytes come out of the pseudo-terminal as soon as it writes them. Each is in only
// when it would have crossed the line: one byte time after the one before, and never before it
// was read.
void PacedLine::receive()
{
    std::uint8_t buffer[512];
    for (;;) {
        pollfd p{m_master, POLLIN, 0};
        if (poll(&p, 1, -1) < 0)
            continue;
        const ssize_t n = read(m_master, buffer, sizeof buffer);
        if (n <= 0) {
            // No program on the far end yet, or it has just closed: nothing to read.
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        const std::int64_t now = monotonic();
        std::lock_guard guard(m_mutex);
        for (ssize_t i = 0; i < n; ++i) {
            const std::int64_t in = std::max(now, m_receiverFree) + m_byteNs;
            m_receiverFree = in;
            if (!m_partial.empty() && in - m_lastIn > partialTimeout) {
                trace(m_lastIn, "lost", m_partial, "(no byte for 100 ms)");
                m_partial.clear();
            }
            m_partial.push_back(buffer[i]);
            m_lastIn = in;
            if (m_partial.size() == std::size_t(m_partial[0]) + 1) {
                m_requests.push_back({m_partial, in});
                m_partial.clear();
            }
        }
        m_wake.notify_all();
    }
}

void PacedLine::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        const std::int64_t now = monotonic();
        while (!m_requests.empty() && m_requests.front().in <= now) {
            carryOut(m_requests.front());
            m_requests.pop_front();
        }
        if (m_sending) {
            const Frame &bytes = m_sending->bytes;
            while (m_sent < bytes.size() && byteWritten(m_sent) <= now) {
                if (write(m_master, &bytes[m_sent], 1) != 1)
                    trace(now, "overrun", {bytes[m_sent]}, "(the terminal took no more)");
                ++m_sent;
            }
            if (m_sent == bytes.size()) {
                m_transmitterFree = byteWritten(m_sent - 1);
                const std::optional<LineFault> &f = m_sending->fault;
                if (!m_sending->copy && f && f->kind == LineFault::Kind::Twice) {
                    Outgoing copy = *m_sending;
                    copy.due = m_transmitterFree + f->ms * msNs;
                    copy.seq = m_nextSeq++;
                    copy.copy = true;
                    m_waiting.push_back(copy);
                }
                m_sending.reset();
            }
        }
        if (!m_sending) {
            if (const std::optional<std::size_t> next = nextToSend(now)) {
                m_sending = m_waiting[*next];
                m_waiting.erase(m_waiting.begin() + std::ptrdiff_t(*next));
                m_sendStart = std::max(m_sending->due, m_transmitterFree);
                m_sent = 0;
                std::string note;
                if (m_sending->fault)
                    note = "(" + m_sending->fault->name + (m_sending->copy ? ", the copy)" : ")");
                trace(m_sendStart, "out", m_sending->bytes, note);
                continue;
            }
        }

        std::optional<std::int64_t> deadline;
        const auto soonest = [&deadline](std::int64_t at) {
            deadline = deadline ? std::min(*deadline, at) : at;
        };
        if (!m_requests.empty())
            soonest(m_requests.front().in);
        if (m_sending) {
            soonest(byteWritten(m_sent));
        } else {
            for (const Outgoing &o : m_waiting) {
                if (o.due > now)
                    soonest(o.due);
            }
        }
        if (!deadline) {
            m_wake.wait(lock);
        } else if (m_sending && *deadline == byteWritten(m_sent) && *deadline - now <= m_byteNs) {
            // The next byte is due before any request not yet read could be in.
            lock.unlock();
            sleepUntil(*deadline);
            lock.lock();
        } else {
            m_wake.wait_until(lock, steadyAt(*deadline));
        }
    }
}

void PacedLine::carryOut(const Request &request)
{
    ++m_seen;
    trace(request.in, "in", request.bytes, "");
    Outgoing reply;
    reply.bytes = m_firmware.answer(request.bytes);
    reply.due = request.in;
    reply.seq = m_nextSeq++;
    if (m_fault && m_faultAfter-- == 0) {
        reply.fault = m_fault;
        m_fault.reset();
        switch (reply.fault->kind) {
        case LineFault::Kind::Drop:
            trace(request.in, "drop", reply.bytes, "(" + reply.fault->name + ")");
            return;
        case LineFault::Kind::Late:
            reply.due += reply.fault->ms * msNs;
            break;
        case LineFault::Kind::Checksum:
            reply.bytes.back() = static_cast<std::uint8_t>(reply.bytes.back() + 1);
            break;
        case LineFault::Kind::Split:
            reply.pauseAt = reply.bytes.size() / 2;
            reply.pause = reply.fault->ms * msNs;
            break;
        case LineFault::Kind::Noise:
            reply.bytes.insert(reply.bytes.begin(), std::begin(noise), std::end(noise));
            break;
        case LineFault::Kind::Twice:
            break;
        }
    }
    m_waiting.push_back(reply);
}

// The transmitter takes replies in the order of their requests. A doubled reply's copy becomes
// due its gap after the reply has crossed the line, and then waits like any frame for the line
// to be free; by default it takes its turn by the time it became due, as a reader that puts
// whatever it has to send into one transmit queue would.
std::optional<std::size_t> PacedLine::nextToSend(std::int64_t now) const
{
    const auto firstReply = std::find_if(m_waiting.begin(), m_waiting.end(), [](const Outgoing &o) {
        return !o.copy;
    });
    const bool replyDue = firstReply != m_waiting.end() && firstReply->due <= now;
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < m_waiting.size(); ++i) {
        const Outgoing &o = m_waiting[i];
        if (o.due > now)
            continue;
        if (!o.copy) {
            if (&o != &*firstReply)
                continue;
            const bool behindCopy = std::any_of(m_waiting.begin(),
                                                m_waiting.end(),
                                                [&o](const Outgoing &c) {
                                                    return c.copy
                                                           && c.fault->order
                                                                      == LineFault::Order::First
                                                           && c.seq < o.seq;
                                                });
            if (behindCopy)
                continue;
        } else if (o.fault->order == LineFault::Order::After && replyDue) {
            continue;
        }
        if (!best || o.due < m_waiting[*best].due)
            best = i;
    }
    return best;
}

// When byte index of the frame being sent has crossed the line and is written for the program
// to read.
std::int64_t PacedLine::byteWritten(std::size_t index) const
{
    std::int64_t at = m_sendStart + std::int64_t(index + 1) * m_byteNs;
    if (m_sending && m_sending->pause > 0 && index >= m_sending->pauseAt)
        at += m_sending->pause;
    return at;
}

void PacedLine::trace(std::int64_t at, const char *what, const Frame &bytes, const std::string &note)
{
    if (!m_trace)
        return;
    std::string hex;
    char two[4];
    for (const std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, " %02X", b);
        hex += two;
    }
    std::fprintf(stderr,
                 "%12.3f %-4s%s%s%s\n",
                 double(at - m_started) / msNs,
                 what,
                 hex.c_str(),
                 note.empty() ? "" : " ",
                 note.c_str());
    std::fflush(stderr);
}

} // namespace peer
