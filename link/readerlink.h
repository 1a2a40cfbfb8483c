#pragma once

#include "link/frame.h"

#include <QObject>

#include <array>

class EventPump;
class SerialPort;

// The one road to the reader: a request is built in FFrame, Transact() sends it, waits for
// the reply while keeping the window alive and verifies it. The reply lands in the same
// buffer, so a caller reads its data from FFrame right after a successful Transact().
class ReaderLink : public QObject
{
    Q_OBJECT

public:
    // Result codes of Transact() besides 0 (success) and the reader's own status bytes.
    enum Result : int {
        ResultOk = 0,
        ResultChecksumError = 12,
        ResultSendFailed = 20,
        ResultNoReply = 22,
    };

    enum class ConnectOutcome { Linked, NotLinked, OpenFailed };

    ReaderLink(SerialPort &port, EventPump &pump, QObject *parent = nullptr);

    int Transact();
    void MyDeviceReceiveData(const quint8 *buffer, quint16 bufferLength);
    bool TestLink();
    void ReaderBeep();

    // Closes the port, opens "COM<portIndex + 1>", lets it settle and runs the link test.
    // The window reports the outcome and beeps after a good one.
    ConnectOutcome connectPort(int portIndex);

    SerialPort &port() const { return m_port; }

    std::array<quint8, frame::MaxFrameSize> FFrame{};
    bool FFrameReceived = false;

    // Options, for the running program only.
    bool FBeepEnabled = true;
    quint8 FRequestMode = 0;
    qint32 FTimeoutMs = 500;

private:
    SerialPort &m_port;
    EventPump &m_pump;
    // Size of the chunk that set FFrameReceived: a reply counts only when it came whole.
    int m_receivedLength = 0;
};
