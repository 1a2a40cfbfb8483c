#pragma once

#include "link/chunkcutter.h"
#include "link/deviceidentity.h"
#include "link/serialport.h"

#include <QByteArray>
#include <QSerialPort>
#include <QString>
#include <QTimer>

namespace mifare {

// The reader's serial line over QSerialPort. Everything runs on the thread that owns the
// object: bytes are cut into chunks as they come, and a device that goes away is closed
// once and then looked for again about once a second.
class DeviceSerialPort : public SerialPort
{
    Q_OBJECT

public:
    explicit DeviceSerialPort(QObject *parent = nullptr);
    ~DeviceSerialPort() override;

    void setPortName(const QString &name) override;
    bool open() override;
    void close() override;
    bool isOpen() const override;
    bool write(const quint8 *data, quint16 count) override;
    void discardInput() override;
    OpenFailure lastOpenFailure() const override { return m_openFailure; }

    // The device that opening portName reaches. Outside Windows "COMn" is the device named
    // by the environment variable MIFARE_RW_COMn, or /dev/ttyS(n-1) when that is unset.
    static QString devicePath(const QString &portName);

    static constexpr int RetryIntervalMs = 1000;

protected:
    // What a read of the device brings when it says it has bytes: all of them, or nothing when
    // the read fails. The one place the device is read, so that a test can fail a read of its
    // choosing and see what the port makes of it.
    virtual QByteArray readAvailable();

private:
    bool openDevice();
    void closeDevice();
    void retryOpen();
    // Whether the port's path leads to the device that was lost, and to nothing else.
    bool leadsToTheLostDevice();
    void readIncoming();
    void flushPending();
    void handleError(QSerialPort::SerialPortError error);
    void noteFailure(const QString &reason);
    void dropVanishedDevice(const QString &reason);

    QSerialPort m_port{this};
    QTimer m_gapTimer{this};
    QTimer m_retryTimer{this};
    ChunkCutter m_cutter;
    QString m_portName;
    OpenFailure m_openFailure;
    // The device the port had open, once it had one: a lost device is reopened only as itself.
    std::optional<DeviceIdentity> m_device;
    // The other device the path led to when the reopen last declined, told once.
    std::optional<DeviceIdentity> m_declined;
    // Bumped whenever held input is thrown away, so that chunks cut from one read stop
    // being handed on once a receiver has discarded input or closed the port.
    quint64 m_generation = 0;
    int m_failures = 0;
    bool m_ignoreErrors = false;
    bool m_vanishing = false;
};

} // namespace mifare
