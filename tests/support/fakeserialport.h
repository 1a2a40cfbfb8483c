#pragma once

#include "link/serialport.h"

#include <QByteArrayList>
#include <QSet>
#include <QString>

#include <functional>

namespace sim {
class Reader;
}

// The serial layer of the tests: every frame written goes to the in-process simulated
// reader, and its reply comes back as a queued chunk, delivered the next time events are
// processed, as the real layer delivers it.
class FakeSerialPort : public SerialPort
{
    Q_OBJECT

public:
    // Turns a written request into the chunks that come back; the default asks the reader.
    using Responder = std::function<QByteArrayList(const QByteArray &request)>;

    explicit FakeSerialPort(sim::Reader *reader = nullptr, QObject *parent = nullptr);

    void setPortName(const QString &name) override { m_name = name; }
    bool open() override;
    void close() override;
    bool isOpen() const override { return m_open; }
    bool write(const quint8 *data, quint16 count) override;
    void discardInput() override;

    // Ports that open; "COM1" only at first.
    QSet<QString> available{QStringLiteral("COM1")};
    // Every port name open() was called with, in order.
    QStringList openAttempts;
    // Every frame written, in order.
    QByteArrayList written;
    bool refuseWrites = false;
    bool silent = false;
    Responder responder;

    // Queues a chunk as if it had just come off the line.
    void queueChunk(const QByteArray &chunk);
    // Delivers a chunk at once, as the line would between two event passes.
    void deliverNow(const QByteArray &chunk) { emit receiveData(chunk); }
    QString portName() const { return m_name; }

private:
    sim::Reader *m_reader = nullptr;
    QString m_name;
    bool m_open = false;
    // Bumped by discardInput(): queued chunks of an older generation are dropped.
    quint64 m_generation = 0;
};
