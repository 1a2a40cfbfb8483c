#include "fakeserialport.h"

#include "sim/reader.h"

#include <QMetaObject>

FakeSerialPort::FakeSerialPort(sim::Reader *reader, QObject *parent)
    : SerialPort(parent)
    , m_reader(reader)
{}

bool FakeSerialPort::open()
{
    openAttempts.append(m_name);
    m_open = available.contains(m_name);
    return m_open;
}

void FakeSerialPort::close()
{
    m_open = false;
}

bool FakeSerialPort::write(const quint8 *data, quint16 count)
{
    if (!m_open || count == 0 || refuseWrites)
        return false;
    const QByteArray request(reinterpret_cast<const char *>(data), count);
    written.append(request);
    if (silent)
        return true;
    if (responder) {
        for (const QByteArray &chunk : responder(request))
            queueChunk(chunk);
        return true;
    }
    if (m_reader) {
        const auto replies = m_reader->feed(data, count);
        for (const auto &reply : replies)
            queueChunk(QByteArray(reinterpret_cast<const char *>(reply.data()),
                                  qsizetype(reply.size())));
    }
    return true;
}

void FakeSerialPort::discardInput()
{
    ++m_generation;
}

void FakeSerialPort::queueChunk(const QByteArray &chunk)
{
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
            this,
            [this, chunk, generation] {
                if (generation == m_generation && m_open)
                    emit receiveData(chunk);
            },
            Qt::QueuedConnection);
}
