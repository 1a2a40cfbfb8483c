// The receive path and Transact on a line that brings whatever the input says: bytes split
// into reads anywhere, at any pace, replies right or wrong, stragglers of earlier requests.
// Whatever comes, a transaction succeeds only on a whole reply, taken from one chunk, with a
// right checksum, the command echoed (or 0) and the data its command needs; and the chunks
// do not depend on how the bytes were split into reads.

#include "link/chunkcutter.h"
#include "link/eventpump.h"
#include "link/readerlink.h"
#include "link/serialport.h"
#include "protocol/frame.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArrayList>
#include <QLoggingCategory>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

using namespace mifare;

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_receive: %s\n", what);
    std::abort();
}

void check(bool holds, const char *what)
{
    if (!holds)
        fail(what);
}

// Virtual time: a wait runs every line event that falls due within it, in order, and ends
// early once `done` holds after one of them.
class LinePump : public EventPump
{
public:
    void processEvents() override { runDue(m_now); }
    void waitFor(int ms, const std::function<bool()> &done) override
    {
        const qint64 end = m_now + std::max(ms, 0);
        runDue(m_now);
        if ((done && done()) || ms <= 0)
            return;
        while (!m_events.empty() && m_events.begin()->first <= end) {
            runDue(m_events.begin()->first);
            if (done && done())
                return;
        }
        m_now = end;
    }
    qint64 monotonicMs() const override { return m_now; }

    void at(qint64 ms, std::function<void()> action) { m_events.emplace(ms, std::move(action)); }

private:
    void runDue(qint64 until)
    {
        while (!m_events.empty() && m_events.begin()->first <= until) {
            auto next = m_events.begin();
            m_now = std::max(m_now, next->first);
            const std::function<void()> action = std::move(next->second);
            m_events.erase(next);
            action();
        }
    }

    qint64 m_now = 0;
    std::multimap<qint64, std::function<void()>> m_events;
};

// The serial layer as DeviceSerialPort is: each read of the operating system goes through the
// ChunkCutter, a line silent for the gap flushes what is held, discardInput() throws away
// what is held and what has arrived unread.
class ScriptedPort : public SerialPort
{
public:
    explicit ScriptedPort(LinePump &pump)
        : m_pump(pump)
    {}

    void setPortName(const QString &) override {}
    bool open() override { return m_open = !failOpen; }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    bool write(const quint8 *data, quint16 count) override
    {
        if (!m_open || count == 0 || refuseWrites)
            return false;
        ++writes;
        lastWritten = QByteArray(reinterpret_cast<const char *>(data), count);
        chunksSinceWrite.clear();
        return true;
    }
    void discardInput() override
    {
        m_cutter.clear();
        ++m_generation;
        ++m_gapToken;
        m_discardedUpTo = m_pump.monotonicMs();
    }
    OpenFailure lastOpenFailure() const override { return {}; }

    // Bytes that come off the line at the time.
    void arrive(qint64 atMs, QByteArray bytes)
    {
        m_pump.at(atMs, [this, atMs, bytes] {
            // They had arrived, unread, when the input was thrown away.
            if (atMs <= m_discardedUpTo)
                return;
            read(bytes);
        });
    }

    // The device goes away, as the real layer reports it, and comes back later.
    void lose(qint64 backAtMs)
    {
        m_open = false;
        ++m_generation;
        m_cutter.clear();
        emit deviceLost();
        m_pump.at(backAtMs, [this] {
            m_open = true;
            emit reopened();
        });
    }

    bool failOpen = false;
    bool refuseWrites = false;
    int writes = 0;
    QByteArray lastWritten;
    // The chunks handed to the link since the last write, in order.
    QByteArrayList chunksSinceWrite;

private:
    void read(const QByteArray &bytes)
    {
        emit lineActivity();
        const quint64 generation = m_generation;
        for (const QByteArray &chunk : m_cutter.take(bytes)) {
            if (generation != m_generation)
                return;
            deliver(chunk);
        }
        if (generation != m_generation || !m_cutter.hasPending())
            return;
        const quint64 gapToken = ++m_gapToken;
        m_pump.at(m_pump.monotonicMs() + ChunkCutter::GapMs + 1, [this, gapToken] {
            if (gapToken != m_gapToken)
                return;
            const QByteArray chunk = m_cutter.flush();
            if (!chunk.isEmpty())
                deliver(chunk);
        });
    }
    void deliver(const QByteArray &chunk)
    {
        chunksSinceWrite.append(chunk);
        emit receiveData(chunk);
    }

    LinePump &m_pump;
    ChunkCutter m_cutter;
    bool m_open = false;
    quint64 m_generation = 0;
    quint64 m_gapToken = 0;
    qint64 m_discardedUpTo = -1;
};

struct Request
{
    quint8 command;
    int dataSize;
};

// Every command the program sends, with its request's data size.
const Request requests[] = {
        {frame::CmdRequest, 1},
        {frame::CmdAntiCollision, 0},
        {frame::CmdSelect, 0},
        {frame::CmdAuthenticate, 2},
        {frame::CmdAuthenticate, 8},
        {frame::CmdReadBlock, 1},
        {frame::CmdWriteBlock, 17},
        {frame::CmdValue, 7},
        {frame::CmdHalt, 0},
        {frame::CmdRequestWithSerial, 1},
        {frame::CmdDownloadKey, 8},
        {frame::CmdLinkTest, 1},
        {frame::CmdBeep, 0},
};

QByteArray frameOf(quint8 code, const QByteArray &data)
{
    QByteArray bytes(data.size() + 3, '\0');
    auto *out = reinterpret_cast<quint8 *>(bytes.data());
    const std::size_t length = frame::lay(out,
                                          code,
                                          std::span<const quint8>(reinterpret_cast<const quint8 *>(
                                                                          data.constData()),
                                                                  std::size_t(data.size())));
    out[length] = frame::checksum(out, length);
    return bytes;
}

// What the line brings after one request: a few pieces, each after a pause.
QByteArray piece(FuzzedDataProvider &in, quint8 command)
{
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: // the reply as a reader gives it
        return frameOf(command,
                       QByteArray::fromStdString(
                               in.ConsumeBytesAsString(frame::replyDataSize(command))));
    case 1: // a refusal, or the echo of some other command
        return frameOf(in.ConsumeIntegral<quint8>(), {});
    case 2: { // a frame of any length with a right checksum
        const std::string data = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<int>(0, 30));
        return frameOf(in.ConsumeBool() ? command : in.ConsumeIntegral<quint8>(),
                       QByteArray::fromStdString(data));
    }
    case 3: { // the reply cut short or with a byte spoiled
        QByteArray reply = frameOf(command,
                                   QByteArray::fromStdString(
                                           in.ConsumeBytesAsString(frame::replyDataSize(command))));
        const int at = in.ConsumeIntegralInRange<int>(0, int(reply.size()) - 1);
        if (in.ConsumeBool())
            reply.truncate(at);
        else
            reply[at] = char(reply.at(at) ^ (in.ConsumeIntegral<quint8>() | 1));
        return reply;
    }
    case 4: // a long run of anything
        return QByteArray::fromStdString(
                in.ConsumeBytesAsString(in.ConsumeIntegralInRange<int>(0, 2100)));
    default:
        return QByteArray::fromStdString(
                in.ConsumeBytesAsString(in.ConsumeIntegralInRange<int>(0, 8)));
    }
}

// The bytes as reads of one to n bytes, the cut points taken from the input.
QByteArrayList splitAnywhere(FuzzedDataProvider &in, const QByteArray &bytes)
{
    QByteArrayList reads;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype n = in.ConsumeIntegralInRange<qsizetype>(1, bytes.size() - at);
        reads.append(bytes.mid(at, n));
        at += n;
    }
    return reads;
}

// The cut does not depend on how the operating system split the bytes into reads.
void checkCutIndependentOfReads(const QByteArray &stream, const QByteArrayList &reads)
{
    ChunkCutter whole;
    ChunkCutter split;
    QByteArrayList fromWhole = whole.take(stream);
    QByteArrayList fromSplit;
    for (const QByteArray &read : reads)
        fromSplit += split.take(read);
    check(fromWhole == fromSplit, "chunks depend on how the reads were split");
    check(whole.flush() == split.flush(), "held bytes depend on how the reads were split");
    for (const QByteArray &chunk : fromWhole)
        check(chunk.size() >= 1 && chunk.size() <= ChunkCutter::MaxChunkSize, "chunk size");
}

// The seeds: a 0, the index of a request, and the bytes a reader sent back to it, as they
// came off the line in one read.
bool seedForm(const uint8_t *data, size_t size, QByteArray &stream, Request &request)
{
    if (size < 2 || data[0] != 0)
        return false;
    request = requests[data[1] % std::size(requests)];
    stream = QByteArray(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The trace formats whatever came off the line: run it, and throw its lines away.
    QLoggingCategory::setFilterRules(QStringLiteral("mifare.link*=true"));
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    LinePump pump;
    ScriptedPort port(pump);
    ReaderLink link(port, pump);
    port.open();

    QByteArray seedStream;
    Request seedRequest{};
    if (seedForm(data, size, seedStream, seedRequest)) {
        std::vector<quint8> arguments(std::size_t(seedRequest.dataSize), 0);
        link.setRequest(seedRequest.command, arguments);
        port.arrive(1, seedStream);
        const int result = link.Transact();
        if (result == ReaderLink::ResultOk) {
            const QByteArray &chunk = port.chunksSinceWrite.last();
            const int length = link.FFrame[0];
            check(chunk.size() >= length + 1 && length >= 2,
                  "accepted a reply that did not come whole");
            check(std::size_t(length) - frame::MinLength
                          >= frame::replyDataSize(seedRequest.command),
                  "accepted a reply without the data its command needs");
        }
        return 0;
    }
    static const qint32 timeouts[] = {0, 100, 120, 500, 1000};
    link.FTimeoutMs = in.PickValueInArray(timeouts);

    const int transactions = in.ConsumeIntegralInRange<int>(1, 4);
    for (int t = 0; t < transactions && in.remaining_bytes() > 0; ++t) {
        const Request request = in.PickValueInArray(requests);
        const std::string args = in.ConsumeBytesAsString(std::size_t(request.dataSize));
        std::vector<quint8> arguments(args.begin(), args.end());
        arguments.resize(std::size_t(request.dataSize));
        link.setRequest(request.command, arguments);

        // What the line brings once the request is out, timed from now; what is still on
        // its way when the transaction ends comes during the next one.
        const QByteArray stream = [&] {
            QByteArray bytes;
            const int pieces = in.ConsumeIntegralInRange<int>(0, 3);
            qint64 when = pump.monotonicMs() + in.ConsumeIntegralInRange<int>(0, 40);
            for (int p = 0; p < pieces; ++p) {
                const QByteArray next = piece(in, request.command);
                const QByteArrayList reads = splitAnywhere(in, next);
                for (const QByteArray &read : reads) {
                    port.arrive(when, read);
                    when += in.ConsumeIntegralInRange<int>(0, 3) == 0
                                    ? in.ConsumeIntegralInRange<int>(0, 700)
                                    : in.ConsumeIntegralInRange<int>(0, 2);
                }
                bytes += next;
            }
            return bytes;
        }();
        checkCutIndependentOfReads(stream, splitAnywhere(in, stream));
        switch (in.ConsumeIntegralInRange<int>(0, 31)) {
        case 0:
            pump.at(pump.monotonicMs() + in.ConsumeIntegralInRange<int>(0, 600),
                    [&link] { link.shutDown(); });
            break;
        case 1:
            pump.at(pump.monotonicMs() + in.ConsumeIntegralInRange<int>(0, 600), [&] {
                port.lose(pump.monotonicMs() + in.ConsumeIntegralInRange<int>(0, 1500));
            });
            break;
        case 2:
            port.refuseWrites = !port.refuseWrites;
            break;
        case 3:
            port.failOpen = !port.failOpen;
            break;
        default:
            break;
        }

        const bool wasShutDown = link.isShutDown();
        const int writesBefore = port.writes;
        // Mostly the request as laid out; now and then one of the link's own.
        int result = 0;
        bool transacted = true;
        switch (in.ConsumeIntegralInRange<int>(0, 15)) {
        case 0:
            check(link.TestLink() == (link.lastResult() == ReaderLink::ResultOk), "TestLink()");
            result = link.lastResult();
            break;
        case 1:
            link.FBeepEnabled = in.ConsumeBool();
            transacted = link.FBeepEnabled;
            link.ReaderBeep();
            result = link.lastResult();
            break;
        case 2: {
            const ReaderLink::ConnectOutcome outcome = link.connectPort(
                    in.ConsumeIntegralInRange<int>(0, 3));
            transacted = outcome != ReaderLink::ConnectOutcome::OpenFailed;
            check(transacted || !port.isOpen(), "connectPort() failed on a port that is open");
            result = link.lastResult();
            if (transacted)
                check((outcome == ReaderLink::ConnectOutcome::Linked)
                              == (result == ReaderLink::ResultOk),
                      "connectPort() and the link test disagree");
            break;
        }
        default:
            result = link.Transact();
            check(result == link.lastResult(), "lastResult() is not what Transact() returned");
            break;
        }
        if (!transacted) {
            check(port.writes == writesBefore, "a request went out unasked");
            continue;
        }
        if (wasShutDown) {
            check(result == ReaderLink::ResultSendFailed, "a request after shutDown() was sent");
            check(port.writes == writesBefore, "a request after shutDown() went out");
            continue;
        }
        // A reader's status byte may be 20 too: then the request went out.
        if (result == ReaderLink::ResultSendFailed && port.writes == writesBefore)
            continue;
        check(port.writes == writesBefore + 1, "the request did not go out once");
        const quint8 sent = quint8(port.lastWritten.at(1));
        if (result == ReaderLink::ResultNoReply)
            continue;
        // Bytes that came sooner than any reply could make the exchange damaged before a whole
        // chunk is in: the line's failure, sent again by whoever needs it.
        if (result == ReaderLink::ResultChecksumError && port.chunksSinceWrite.isEmpty())
            continue;

        // Anything else the link made of a reply: the last chunk that came after the request
        // holds it whole, and the buffer the caller reads holds exactly its bytes.
        check(!port.chunksSinceWrite.isEmpty(), "a result other than no reply without a chunk");
        const QByteArray chunk = port.chunksSinceWrite.last();
        const int length = link.FFrame[0];
        if (result == ReaderLink::ResultChecksumError)
            continue;
        check(length >= int(frame::MinLength), "accepted a reply shorter than two bytes");
        check(chunk.size() >= length + 1, "accepted a reply that did not come whole");
        check(QByteArray(reinterpret_cast<const char *>(link.FFrame.data()), length + 1)
                      == chunk.first(length + 1),
              "the buffer is not the reply that came");
        const auto *bytes = reinterpret_cast<const quint8 *>(chunk.constData());
        check(frame::checksum(bytes, std::size_t(length)) == bytes[length],
              "accepted a reply with a wrong checksum");
        if (result != ReaderLink::ResultOk) {
            check(result == bytes[1] && bytes[1] != sent && bytes[1] != 0,
                  "a refusal that is not the reply's status byte");
            continue;
        }
        check(bytes[1] == sent || bytes[1] == 0, "accepted the reply to another command");
        check(std::size_t(length) - frame::MinLength >= frame::replyDataSize(sent),
              "accepted a reply without the data its command needs");
    }
    return 0;
}
