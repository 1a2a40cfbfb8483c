#pragma once

#include "link/chunkcutter.h"
#include "link/serialport.h"

#include <QByteArrayList>
#include <QSet>
#include <QString>

#include <functional>

namespace mifare {

class VirtualPump;

namespace sim {
class Reader;
}

// The serial layer of the tests, on the virtual clock. A written frame takes its time on
// the line, reaches the in-process simulated reader, and the reply takes its own time back;
// the bytes are cut into chunks by the same rules as on the real line, and handed on while
// the pump waits, as the real layer hands them on while the window processes events.
class FakeSerialPort : public SerialPort
{
    Q_OBJECT

public:
    // Bytes that the reader sends after a pause (counted from the end of the request, or of
    // the piece before).
    struct Piece
    {
        Piece(QByteArray bytes, int pauseMs = 0)
            : bytes(std::move(bytes))
            , pauseMs(pauseMs)
        {}
        QByteArray bytes;
        int pauseMs = 0;
    };
    using Reply = QList<Piece>;
    // Turns a request that has arrived into what comes back; the default asks the reader.
    using Responder = std::function<Reply(const QByteArray &request)>;

    explicit FakeSerialPort(VirtualPump &pump,
                            sim::Reader *reader = nullptr,
                            QObject *parent = nullptr);

    void setPortName(const QString &name) override { m_name = name; }
    bool open() override;
    void close() override;
    bool isOpen() const override { return m_open; }
    bool write(const quint8 *data, quint16 count) override;
    void discardInput() override;
    OpenFailure lastOpenFailure() const override { return openFailure; }

    // Ports that open; "COM1" only at first.
    QSet<QString> available{QStringLiteral("COM1")};
    // Every port name open() was called with, in order.
    QStringList openAttempts;
    // Every frame written, in order, and the virtual time of each write.
    QByteArrayList written;
    QList<qint64> writtenAtUs;
    void clearWritten()
    {
        written.clear();
        writtenAtUs.clear();
    }
    bool refuseWrites = false;
    // The reader hears nothing and answers nothing.
    bool silent = false;
    Responder responder;
    // Bits per second; 0 makes the line take no time at all.
    int baud = 9600;
    // Each byte of a reply is handed over on its own as it arrives, as a paced line brings
    // them to a program that reads at once; otherwise a piece comes in one read at its end.
    bool bytewise = false;
    OpenFailure openFailure{.device = QStringLiteral("/dev/ttyS0"),
                            .reason = QStringLiteral("No such file or directory"),
                            .notFound = true};

    // Bytes that come off the line unasked, pauseMs from now (and their wire time after).
    // With no pause and no baud rate they have arrived: the next pass delivers them.
    void arrive(const QByteArray &bytes, int pauseMs = 0);
    // Delivers a chunk at once, as the line would between two event passes.
    void deliverNow(const QByteArray &chunk) { emit receiveData(chunk); }
    // The device goes away as the real layer reports it: closed, taken off the available
    // ports, and looked for again every second until it is available once more.
    void vanish();
    QString portName() const { return m_name; }
    // What the in-process reader answers the request (nothing without a reader): for
    // responders that change one reply and pass the rest on.
    Reply askReader(const QByteArray &request);
    // The time the bytes take on the line.
    qint64 wireUs(qsizetype bytes) const;

private:
    void requestArrived(const QByteArray &request);
    void sendPiece(const Piece &piece, qint64 notBeforeUs);
    void bytesArrived(qint64 atUs, quint64 openGeneration, const QByteArray &bytes);
    void retryLater();

    VirtualPump &m_pump;
    sim::Reader *m_reader = nullptr;
    ChunkCutter m_cutter;
    QString m_name;
    bool m_open = false;
    bool m_retrying = false;
    // When each direction of the line is free again.
    qint64 m_txFreeUs = 0;
    qint64 m_rxFreeUs = 0;
    // Bytes that arrived up to this time and were not handed on yet are thrown away.
    qint64 m_discardedUpToUs = -1;
    // Bumped by close: what was still on its way to a closed port is lost.
    quint64 m_openGeneration = 0;
    quint64 m_gapToken = 0;
    quint64 m_retryToken = 0;
};

} // namespace mifare
