#include "line.h"

#include "protocol/frame.h"

#include <algorithm>
#include <cstdio>

namespace mifare::sim {

namespace {

// The silence after which an unfinished frame from the host is given up.
constexpr auto PartialTimeout = std::chrono::milliseconds(100);
constexpr int DefaultSplitPauseMs = 150;
constexpr int DefaultLateMs = 1000;
// Stray bytes whose first one claims a long frame, so that they hold up the reply behind
// them until the line falls silent.
const std::vector<std::uint8_t> NoiseBytes = {0xF0, 0x0F, 0x5A};

struct FaultEntry
{
    const char *name;
    FaultKind kind;
    // The time the fault takes when none is given; none of these take "=MS" but split, late
    // and twice.
    int defaultMs;
    bool takesMs;
};

const FaultEntry FaultTable[] = {
        {"none", FaultKind::None, 0, false},
        {"nodata", FaultKind::NoData, 0, false},
        {"checksum", FaultKind::BadChecksum, 0, false},
        {"noise", FaultKind::Noise, 0, false},
        {"split", FaultKind::Split, DefaultSplitPauseMs, true},
        {"late", FaultKind::Late, DefaultLateMs, true},
        {"drop", FaultKind::Drop, 0, false},
        {"twice", FaultKind::Twice, -1, true},
};

} // namespace

std::optional<Fault> parseFault(const std::string &whole)
{
    std::string text = whole;
    int command = -1;
    if (const auto at = text.find('@'); at != std::string::npos) {
        const std::string code = text.substr(at + 1);
        if (code.size() != 2
            || code.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return std::nullopt;
        command = std::stoi(code, nullptr, 16);
        text.erase(at);
    }
    const auto equals = text.find('=');
    const std::string name = text.substr(0, equals);
    for (const FaultEntry &entry : FaultTable) {
        if (name != entry.name)
            continue;
        Fault fault{entry.kind, entry.defaultMs, command};
        if (entry.kind == FaultKind::None && command >= 0)
            return std::nullopt;
        if (equals == std::string::npos)
            return fault;
        if (!entry.takesMs)
            return std::nullopt; // this fault takes no time
        const std::string value = text.substr(equals + 1);
        if (value.empty() || value.size() > 5
            || value.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        fault.ms = std::stoi(value);
        return fault;
    }
    return std::nullopt;
}

std::string faultName(const Fault &fault)
{
    for (const FaultEntry &entry : FaultTable) {
        if (entry.kind != fault.kind)
            continue;
        std::string name = entry.name;
        if (entry.takesMs && fault.ms >= 0)
            name += '=' + std::to_string(fault.ms);
        if (fault.command >= 0) {
            char code[16];
            std::snprintf(code, sizeof code, "@%02X", fault.command);
            name += code;
        }
        return name;
    }
    return "?";
}

std::vector<Piece> applyFault(const Fault &fault, const std::vector<std::uint8_t> &reply)
{
    switch (fault.kind) {
    case FaultKind::None:
        break;
    case FaultKind::NoData:
        return {{0, Reader::makeFrame(reply.size() > 1 ? reply[1] : 0)}};
    case FaultKind::BadChecksum: {
        std::vector<std::uint8_t> bad = reply;
        if (!bad.empty())
            bad.back() = static_cast<std::uint8_t>(bad.back() + 1);
        return {{0, bad}};
    }
    case FaultKind::Noise: {
        std::vector<std::uint8_t> noisy = NoiseBytes;
        noisy.insert(noisy.end(), reply.begin(), reply.end());
        return {{0, noisy}};
    }
    case FaultKind::Split: {
        const auto half = static_cast<std::ptrdiff_t>(std::max<std::size_t>(reply.size() / 2, 1));
        return {{0, {reply.begin(), reply.begin() + half}},
                {fault.ms, {reply.begin() + half, reply.end()}}};
    }
    case FaultKind::Late:
        return {{fault.ms, reply}};
    case FaultKind::Drop:
        return {};
    case FaultKind::Twice: {
        // As a reader that repeats a frame, or an adapter that replays its buffer, sends it:
        // the copy a while after the reply's last byte, at the pace of the line.
        if (fault.ms >= 0)
            return {{0, reply}, {fault.ms, reply}};
        std::vector<std::uint8_t> doubled = reply;
        doubled.insert(doubled.end(), reply.begin(), reply.end());
        return {{0, doubled}};
    }
    }
    return {{0, reply}};
}

Line::Line(Reader &reader, int baud, int replyDelayMs)
    : m_reader(reader)
    , m_replyDelay(std::chrono::milliseconds(replyDelayMs))
{
    setBaud(baud);
}

void Line::setBaud(int baud)
{
    m_byteTime = baud > 0 ? std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(10.0 / baud))
                          : Clock::duration::zero();
}

void Line::hostWrote(const std::uint8_t *data, std::size_t size, Time now)
{
    // Each byte lands when its last bit is in, one after the other.
    for (std::size_t i = 0; i < size; ++i) {
        // A byte waits for those still on the line, even from an earlier call. At 9600 baud three
        // bytes written together land about 1.04, 2.08 and 3.13 ms later.
        m_inFree = std::max(m_inFree, now) + m_byteTime;
        // With no byte time all bytes of a write share one due time and reach the reader in a
        // single call.
        if (!m_incoming.empty() && m_incoming.back().due == m_inFree)
            m_incoming.back().bytes.push_back(data[i]);
        else
            m_incoming.push_back({m_inFree, {data[i]}, {}, {}});
    }
}

std::vector<std::uint8_t> Line::advance(Time now, std::vector<Event> &events)
{
    while (!m_incoming.empty() && m_incoming.front().due <= now) {
        const Timed arrived = std::move(m_incoming.front());
        m_incoming.pop_front();
        // The gap is measured between arrivals, not up to now, so a late call gives the same
        // result. The old bytes must go before the new ones are fed, or both would end up in one
        // frame.
        if (!m_reader.partial().empty() && arrived.due - m_lastArrival > PartialTimeout) {
            events.push_back({Event::Kind::DroppedPartial, arrived.due, m_reader.partial(), {}});
            m_reader.dropPartial();
        }
        m_lastArrival = arrived.due;
        for (const Exchange &exchange :
             m_reader.feedFrames(arrived.bytes.data(), arrived.bytes.size()))
            answer(exchange, arrived.due, events);
    }
    // The same timeout when nothing follows. It comes after the loop, so bytes already due get
    // their chance to complete the frame.
    if (!m_reader.partial().empty() && now - m_lastArrival > PartialTimeout) {
        events.push_back({Event::Kind::DroppedPartial, now, m_reader.partial(), {}});
        m_reader.dropPartial();
    }

    std::vector<std::uint8_t> out;
    while (!m_outgoing.empty() && m_outgoing.front().due <= now) {
        Timed &next = m_outgoing.front();
        // Only the first entry of a piece carries its bytes for the log, which gives one event a
        // piece instead of one a byte.
        if (!next.piece.empty())
            events.push_back({Event::Kind::Sent, now, next.piece, next.note});
        out.insert(out.end(), next.bytes.begin(), next.bytes.end());
        m_outgoing.pop_front();
    }
    return out;
}

void Line::answer(const Exchange &exchange, Time at, std::vector<Event> &events)
{
    if (exchange.reply.empty()) {
        events.push_back({Event::Kind::Unanswered, at, exchange.request, {}});
        return;
    }
    events.push_back({Event::Kind::Received, at, exchange.request, {}});
    const auto applies = [&exchange](const Fault &f) {
        return f.kind != FaultKind::None
               && (f.command < 0
                   || (exchange.request.size() > 1 && f.command == exchange.request[1]));
    };
    ++m_answered;
    Fault fault;
    if (m_nextFault && applies(*m_nextFault) && m_nextFaultSkip > 0) {
        --m_nextFaultSkip;
        if (applies(m_fault))
            fault = m_fault;
    } else if (m_nextFault && applies(*m_nextFault)) {
        fault = *m_nextFault;
        m_nextFault.reset();
    } else if (applies(m_fault)) {
        fault = m_fault;
    }
    const std::string note = fault.kind == FaultKind::None ? "" : "  (" + faultName(fault) + ")";
    if (fault.kind == FaultKind::Drop)
        events.push_back({Event::Kind::Sent, at, {}, "  (drop)"});

    Time ready = at + m_replyDelay;
    for (const Piece &piece : applyFault(fault, exchange.reply)) {
        Time start = std::max(ready, m_outFree) + std::chrono::milliseconds(piece.pauseMs);
        if (m_byteTime == Clock::duration::zero()) {
            m_outgoing.push_back({start, piece.bytes, note, piece.bytes});
            m_outFree = start;
        } else {
            // One byte at a time, each when the one before has left.
            for (std::size_t i = 0; i < piece.bytes.size(); ++i) {
                // A byte is in at the far end once its last bit has arrived.
                const Time due = start + m_byteTime * static_cast<int>(i + 1);
                m_outgoing.push_back({due,
                                      {piece.bytes[i]},
                                      i == 0 ? note : std::string(),
                                      i == 0 ? piece.bytes : std::vector<std::uint8_t>()});
            }
            m_outFree = start + m_byteTime * static_cast<int>(piece.bytes.size());
        }
        ready = m_outFree;
    }
}

// Nothing means both queues are empty and no partial frame waits, so only new host bytes can cause
// work.
std::optional<Line::Time> Line::nextDue() const
{
    std::optional<Time> due;
    const auto earlier = [&due](Time t) {
        if (!due || t < *due)
            due = t;
    };
    if (!m_incoming.empty())
        earlier(m_incoming.front().due);
    if (!m_outgoing.empty())
        earlier(m_outgoing.front().due);
    // The extra millisecond is needed because advance drops only after more than the timeout.
    // Woken at exactly 100 ms it would do nothing, and the same time would be due again.
    if (!m_reader.partial().empty())
        earlier(m_lastArrival + PartialTimeout + std::chrono::milliseconds(1));
    return due;
}

} // namespace mifare::sim
