#include "link/readerlink.h"

#include "link/eventpump.h"
#include "link/serialport.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int PollStepMs = 50;
constexpr int SettleAfterOpenMs = 100;
} // namespace

ReaderLink::ReaderLink(SerialPort &port, EventPump &pump, QObject *parent)
    : QObject(parent)
    , m_port(port)
    , m_pump(pump)
{
    connect(&m_port, &SerialPort::receiveData, this, [this](const QByteArray &chunk) {
        MyDeviceReceiveData(reinterpret_cast<const quint8 *>(chunk.constData()),
                            quint16(std::min<qsizetype>(chunk.size(), 0xFFFF)));
    });
}

int ReaderLink::Transact()
{
    const quint8 length = FFrame[0];
    const quint8 command = FFrame[1];
    FFrame[length] = frame::checksum(FFrame.data(), length);

    // Whatever came in before this request cannot be its reply.
    m_port.discardInput();
    if (!m_port.write(FFrame.data(), quint16(length + 1)))
        return ResultSendFailed;

    FFrameReceived = false;
    m_receivedLength = 0;
    bool received = false;
    for (qint32 elapsed = 0; elapsed < FTimeoutMs; elapsed += PollStepMs) {
        m_pump.processEvents();
        m_pump.sleepMs(PollStepMs);
        if (FFrameReceived) {
            received = true;
            break;
        }
    }
    if (!received)
        return ResultNoReply;

    const quint8 replyLength = FFrame[0];
    if (replyLength < frame::MinLength || m_receivedLength < replyLength + 1)
        return ResultChecksumError;
    if (frame::checksum(FFrame.data(), replyLength) != FFrame[replyLength])
        return ResultChecksumError;
    if (FFrame[1] == command || FFrame[1] == 0)
        return ResultOk;
    return FFrame[1];
}

void ReaderLink::MyDeviceReceiveData(const quint8 *buffer, quint16 bufferLength)
{
    const std::size_t kept = std::min<std::size_t>(bufferLength, FFrame.size());
    std::memcpy(FFrame.data(), buffer, kept);
    m_receivedLength = int(kept);
    FFrameReceived = true;
}

bool ReaderLink::TestLink()
{
    FFrame[0] = 3;
    FFrame[1] = frame::CmdLinkTest;
    FFrame[2] = 0;
    return Transact() == ResultOk;
}

void ReaderLink::ReaderBeep()
{
    if (!FBeepEnabled)
        return;
    FFrame[0] = 2;
    FFrame[1] = frame::CmdBeep;
    Transact();
}

ReaderLink::ConnectOutcome ReaderLink::connectPort(int portIndex)
{
    m_port.close();
    m_port.setPortName(QStringLiteral("COM%1").arg(portIndex + 1));
    if (!m_port.open())
        return ConnectOutcome::OpenFailed;
    m_pump.processEvents();
    m_pump.sleepMs(SettleAfterOpenMs);
    return TestLink() ? ConnectOutcome::Linked : ConnectOutcome::NotLinked;
}
