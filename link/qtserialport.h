#pragma once

#include "serialport.h"

#include <QByteArray>
#include <QSerialPort>
#include <QString>
#include <QTimer>

// The reader's serial line over QSerialPort. Everything runs on the thread that owns the
// object: bytes are collected as they come and handed on in chunks once the line falls
// silent or a chunk is full.
class QtSerialPort : public SerialPort
{
    Q_OBJECT

public:
    explicit QtSerialPort(QObject *parent = nullptr);
    ~QtSerialPort() override;

    void setPortName(const QString &name) override;
    bool open() override;
    void close() override;
    bool isOpen() const override;
    bool write(const quint8 *data, quint16 count) override;
    void discardInput() override;

    // The device that opening portName reaches. Outside Windows "COMn" is the device named
    // by the environment variable MIFARE_RW_COMn, or /dev/ttyS(n-1) when that is unset.
    static QString devicePath(const QString &portName);

private:
    void readIncoming();
    void flushPending();
    void handleError(QSerialPort::SerialPortError error);
    void noteFailure(const QString &reason);
    void dropVanishedDevice(const QString &reason);

    QSerialPort m_port{this};
    QTimer m_gapTimer{this};
    QString m_portName;
    QByteArray m_pending;
    int m_failures = 0;
    bool m_ignoreErrors = false;
    bool m_vanishing = false;
};
