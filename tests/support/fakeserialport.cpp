/*
 * Plays a serial line on the pump's virtual clock. write() books the wire time and schedules
 * requestArrived(), which gets the reply from the responder or the reader and passes its pieces to
 * sendPiece(); bytesArrived() then cuts them into chunks and emits them. Deliveries, gap timers
 * and retries are not withdrawn once scheduled: each compares a number it captured with the
 * current one and does nothing when it is stale.
 */
#include "fakeserialport.h"

#include "virtualpump.h"

#include "sim/reader.h"

namespace mifare {

namespace {
constexpr qint64 RetryIntervalUs = 1000 * 1000;
} // namespace

FakeSerialPort::FakeSerialPort(VirtualPump &pump, sim::Reader *reader, QObject *parent)
    : SerialPort(parent)
    , m_pump(pump)
    , m_reader(reader)
{}

bool FakeSerialPort::open()
{
    close();
    openAttempts.append(m_name);
    m_open = available.contains(m_name);
    if (!m_open)
        retryLater();
    return m_open;
}

void FakeSerialPort::close()
{
    m_open = false;
    m_retrying = false;
    ++m_retryToken;
    ++m_openGeneration;
    ++m_gapToken;
    m_cutter.clear();
}

// Ten bits a byte, rounded to the nearest microsecond: 4 bytes at 9600 baud give (40000000 + 4800)
// / 9600 = 4167.
qint64 FakeSerialPort::wireUs(qsizetype bytes) const
{
    // 8 data bits, a start and a stop bit.
    return baud > 0 ? (qint64(bytes) * 10 * 1000000 + baud / 2) / baud : 0;
}

bool FakeSerialPort::write(const quint8 *data, quint16 count)
{
    if (!m_open || count == 0 || refuseWrites)
        return false;
    const QByteArray request(reinterpret_cast<const char *>(data), count);
    written.append(request);
    writtenAtUs.append(m_pump.nowUs);
    // A frame written while the one before is still on the line starts when that one ends, so
    // requests never overlap.
    const qint64 startUs = std::max(m_pump.nowUs, m_txFreeUs);
    m_txFreeUs = startUs + wireUs(count);
    m_pump.schedule(m_txFreeUs, [this, request] { requestArrived(request); });
    return true;
}

void FakeSerialPort::requestArrived(const QByteArray &request)
{
    if (silent)
        return;
    const Reply reply = responder ? responder(request) : askReader(request);
    for (const Piece &piece : std::as_const(reply))
        sendPiece(piece, m_pump.nowUs);
}

FakeSerialPort::Reply FakeSerialPort::askReader(const QByteArray &request)
{
    Reply reply;
    if (!m_reader)
        return reply;
    const auto frames = m_reader->feed(reinterpret_cast<const quint8 *>(request.constData()),
                                       std::size_t(request.size()));
    for (const auto &frame : frames)
        reply.append(
                QByteArray(reinterpret_cast<const char *>(frame.data()), qsizetype(frame.size())));
    return reply;
}

void FakeSerialPort::arrive(const QByteArray &bytes, int pauseMs)
{
    sendPiece(Piece(bytes, pauseMs), m_pump.nowUs);
}

void FakeSerialPort::sendPiece(const Piece &piece, qint64 notBeforeUs)
{
    // A piece's bytes follow one another without a gap, so the cut into chunks is the same
    // whether they come in one read or byte by byte: they are handed over as one read, once
    // the last of them is in.
    const qint64 startUs = std::max(notBeforeUs, m_rxFreeUs) + qint64(piece.pauseMs) * 1000;
    const qint64 arrivalUs = startUs + wireUs(piece.bytes.size());
    // Booked at once, so that the next piece of the same reply counts its pause from the end of
    // this one.
    m_rxFreeUs = arrivalUs;
    const quint64 generation = m_openGeneration;
    if (bytewise && baud > 0) {
        for (qsizetype i = 0; i < piece.bytes.size(); ++i) {
            // Counted from the start of the piece, not added up byte by byte, so rounding errors
            // do not pile up and the last byte lands exactly on arrivalUs.
            const qint64 atUs = startUs + wireUs(i + 1);
            m_pump.schedule(atUs, [this, atUs, generation, byte = piece.bytes.mid(i, 1)] {
                bytesArrived(atUs, generation, byte);
            });
        }
        return;
    }
    m_pump.schedule(arrivalUs, [this, arrivalUs, generation, bytes = piece.bytes] {
        bytesArrived(arrivalUs, generation, bytes);
    });
}

void FakeSerialPort::bytesArrived(qint64 atUs, quint64 openGeneration, const QByteArray &bytes)
{
    // Bytes that arrived at the very moment of a discard are dropped as well. The mark starts at
    // -1, so that bytes arriving at time 0 pass.
    if (!m_open || openGeneration != m_openGeneration || atUs <= m_discardedUpToUs)
        return;
    emit lineActivity();
    // Bumping the token outdates the gap timer of the bytes before, as the line has not been quiet
    // after all.
    const quint64 gapToken = ++m_gapToken;
    for (const QByteArray &chunk : m_cutter.take(bytes)) {
        if (gapToken != m_gapToken)
            return; // a receiver discarded input or closed the port
        emit receiveData(chunk);
    }
    if (gapToken != m_gapToken || !m_cutter.hasPending())
        return;
    // When nothing more comes for GapMs, the incomplete rest is handed on as a chunk of its own.
    m_pump.schedule(atUs + qint64(ChunkCutter::GapMs) * 1000, [this, gapToken] {
        if (gapToken != m_gapToken)
            return;
        const QByteArray chunk = m_cutter.flush();
        if (!chunk.isEmpty())
            emit receiveData(chunk);
    });
}

void FakeSerialPort::discardInput()
{
    m_discardedUpToUs = m_pump.nowUs;
    ++m_gapToken;
    m_cutter.clear();
}

void FakeSerialPort::vanish()
{
    if (!m_open)
        return;
    available.remove(m_name);
    // Must come before retryLater(): close() clears m_retrying and bumps the token, which would
    // end the search just begun.
    close();
    emit deviceLost();
    retryLater();
}

void FakeSerialPort::retryLater()
{
    m_retrying = true;
    // Only the newest retry counts; an open() or close() in the meantime outdates it.
    const quint64 token = ++m_retryToken;
    m_pump.schedule(m_pump.nowUs + RetryIntervalUs, [this, token] {
        if (token != m_retryToken || !m_retrying)
            return;
        if (!available.contains(m_name)) {
            retryLater();
            return;
        }
        m_retrying = false;
        m_open = true;
        emit reopened();
    });
}

} // namespace mifare
