#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace mifare {

// The serial line as the reader link sees it: name a port, open it, close it, hand over
// bytes, and get received chunks back as events on the user-interface thread. The real
// implementation wraps QSerialPort; tests put a simulated reader behind a fake.
//
// A port that was opened and then lost its device, or that could not be opened, is tried
// again about once a second, quietly, until it opens or close() gives it up.
class SerialPort : public QObject
{
    Q_OBJECT

public:
    // Why the last open() failed. The serial layer reports a port that another program holds
    // and a device the user may not open alike, as a permission error; the user needs to be
    // told which of the two it is, as the way out differs.
    struct OpenFailure
    {
        QString device;
        // In the words of the system, for the trace.
        QString reason;
        // The user may not open the device: its group (dialout) would let them.
        bool permissionDenied = false;
        // Another program has the port open.
        bool inUse = false;
        // That program, where the port's lock file names one; 0 otherwise.
        qint64 holderPid = 0;
        // The lock file, where one holds the port and names no program that can be told: it
        // cannot be read, or names another machine or a process gone. Its path, for the user
        // to remove it.
        QString lockFile = {};
        bool notFound = false;
        // Tried with the superuser's rights, which no group adds to.
        bool bySuperuser = false;
    };

    using QObject::QObject;

    // "COM1" to "COM4"; taken by the next open().
    virtual void setPortName(const QString &name) = 0;
    // Opens the named port with the reader's line settings and starts receiving.
    // On failure the port stays closed and false is returned.
    virtual bool open() = 0;
    // Stops receiving and writing, and trying to reopen; does nothing when the port is closed.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Queues the bytes for sending and returns at once. False when the port is not open,
    // when count is 0 or when the bytes could not be queued.
    virtual bool write(const quint8 *data, quint16 count) = 0;
    // Throws away every byte received so far that has not been delivered yet, so that a
    // late reply to an earlier request cannot pass for the reply to the next one.
    virtual void discardInput() = 0;
    virtual OpenFailure lastOpenFailure() const = 0;

signals:
    // One chunk of 1 to 2048 bytes, delivered while the user-interface thread processes
    // events. A chunk ends as soon as it holds a whole frame; otherwise after more than
    // 100 ms without a byte, or at 2048 bytes.
    void receiveData(const QByteArray &chunk);
    // Bytes came off the line, whole chunk or not: the line is not quiet.
    void lineActivity();
    // The open device stopped working; the port is closed and tried again.
    void deviceLost();
    // The device that was lost, or could not be opened, is open again.
    void reopened();
};

} // namespace mifare
