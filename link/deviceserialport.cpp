#include "link/deviceserialport.h"

#include "link/linktrace.h"
#include "link/openfailure.h"

#include <QMetaObject>
#include <QtGlobal>

namespace mifare {

namespace {

// One failed read or write may be a glitch; a second one in a row without a byte in
// between means the device is gone. A hung-up pseudo-terminal, for one, keeps reporting
// itself readable while every read returns nothing.
constexpr int MaxFailures = 2;

} // namespace

DeviceSerialPort::DeviceSerialPort(QObject *parent)
    : SerialPort(parent)
{
    m_port.setBaudRate(QSerialPort::Baud9600);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);

    m_gapTimer.setSingleShot(true);
    m_gapTimer.setTimerType(Qt::PreciseTimer);
    m_gapTimer.setInterval(ChunkCutter::GapMs);
    m_retryTimer.setInterval(RetryIntervalMs);

    connect(&m_port, &QSerialPort::readyRead, this, &DeviceSerialPort::readIncoming);
    connect(&m_port, &QSerialPort::bytesWritten, this, [this] { m_failures = 0; });
    connect(&m_port, &QSerialPort::errorOccurred, this, &DeviceSerialPort::handleError);
    connect(&m_gapTimer, &QTimer::timeout, this, &DeviceSerialPort::flushPending);
    connect(&m_retryTimer, &QTimer::timeout, this, &DeviceSerialPort::retryOpen);
}

DeviceSerialPort::~DeviceSerialPort()
{
    close();
    // m_port outlives this destructor's body and may still report errors while it goes.
    disconnect(&m_port, nullptr, this, nullptr);
}

void DeviceSerialPort::setPortName(const QString &name)
{
    m_portName = name;
}

bool DeviceSerialPort::open()
{
    m_retryTimer.stop();
    m_device.reset();
    m_declined.reset();
    if (openDevice()) {
        m_device = DeviceIdentity::of(devicePath(m_portName));
        return true;
    }
    qCDebug(lcSerial).noquote() << linktrace::now() << m_portName
                                << "cannot be opened:" << m_openFailure.device
                                << m_openFailure.reason;
    m_retryTimer.start();
    return false;
}

void DeviceSerialPort::close()
{
    m_retryTimer.stop();
    closeDevice();
    m_device.reset();
    m_declined.reset();
}

bool DeviceSerialPort::openDevice()
{
    closeDevice();
    const QString device = devicePath(m_portName);
    m_port.setPortName(device);

    // Failures here are answered by the return value; the error handler is for a device
    // that goes away while in use.
    m_ignoreErrors = true;
    const bool opened = m_port.open(QIODevice::ReadWrite);
    if (opened) {
        // The reader does not use the modem lines, and a pseudo-terminal has none and
        // refuses to set them. Neither is a reason not to talk to the device.
        m_port.setDataTerminalReady(false);
        m_port.setRequestToSend(false);
    } else {
        m_openFailure = openfailure::classify(device, m_port.error(), m_port.errorString());
    }
    m_ignoreErrors = false;
    m_port.clearError();
    return opened;
}

void DeviceSerialPort::closeDevice()
{
    m_gapTimer.stop();
    m_cutter.clear();
    ++m_generation;
    m_failures = 0;
    m_vanishing = false;
    if (!m_port.isOpen())
        return;

    // Restoring the line settings of a device that has gone fails; nobody is left to care.
    m_ignoreErrors = true;
    m_port.close();
    m_ignoreErrors = false;
    m_port.clearError();
}

void DeviceSerialPort::retryOpen()
{
    if (m_device && !leadsToTheLostDevice())
        return;
    if (!openDevice())
        return;
    m_retryTimer.stop();
    // A port that never opened takes what turns up at its path, as its user asked.
    if (!m_device)
        m_device = DeviceIdentity::of(devicePath(m_portName));
    m_declined.reset();
    qCDebug(lcSerial).noquote() << linktrace::now() << m_portName
                                << "open again:" << m_port.portName();
    emit reopened();
}

bool DeviceSerialPort::leadsToTheLostDevice()
{
    const QString path = devicePath(m_portName);
    const std::optional<DeviceIdentity> now = DeviceIdentity::of(path);
    if (!now)
        return false; // not back yet
    if (now->sameDevice(*m_device))
        return true;
    // Someone else's device, perhaps another program's reader: what this port would send
    // is not for it. Choosing the port again opens it on purpose.
    if (m_declined != now) {
        m_declined = now;
        qCWarning(lcSerial,
                  "Serial port %s (%s) leads to another device now (%s, not %s); not reopening "
                  "it.",
                  qUtf8Printable(m_portName),
                  qUtf8Printable(path),
                  qUtf8Printable(now->toString()),
                  qUtf8Printable(m_device->toString()));
    }
    return false;
}

bool DeviceSerialPort::isOpen() const
{
    return m_port.isOpen();
}

bool DeviceSerialPort::write(const quint8 *data, quint16 count)
{
    if (!data || count == 0 || !m_port.isOpen() || m_vanishing)
        return false;
    if (m_port.write(reinterpret_cast<const char *>(data), count) != count)
        return false;
    // Out now rather than at the next pass of the event loop: the line is the only wait.
    m_port.flush();
    return true;
}

void DeviceSerialPort::discardInput()
{
    m_gapTimer.stop();
    m_cutter.clear();
    ++m_generation;
    if (!m_port.isOpen())
        return;
    // Bytes nobody had read yet came all the same: the line was not quiet. (Those the cutter
    // held were seen when they were read.)
    const bool unread = !m_port.readAll().isEmpty();
    m_port.clear(QSerialPort::Input);
    if (unread && !m_vanishing)
        emit lineActivity();
}

QString DeviceSerialPort::devicePath(const QString &portName)
{
#ifdef Q_OS_WIN
    return portName;
#else
    const bool isComName = portName.size() == 4 && portName.startsWith(QLatin1String("COM"))
                           && portName.at(3) >= QLatin1Char('1')
                           && portName.at(3) <= QLatin1Char('9');
    if (!isComName)
        return portName;

    const QString configured = qEnvironmentVariable(
            qPrintable(QLatin1String("MIFARE_RW_") + portName));
    if (!configured.isEmpty())
        return configured;
    const int index = portName.at(3).digitValue() - 1;
    return QLatin1String("/dev/ttyS") + QString::number(index);
#endif
}

QByteArray DeviceSerialPort::readAvailable()
{
    return m_port.readAll();
}

void DeviceSerialPort::readIncoming()
{
    const QByteArray bytes = readAvailable();
    if (m_vanishing)
        return;
    if (bytes.isEmpty()) {
        noteFailure(QStringLiteral("it is readable but has nothing to read"));
        return;
    }
    m_failures = 0;
    emit lineActivity();

    const quint64 generation = m_generation;
    const QByteArrayList chunks = m_cutter.take(bytes);
    for (const QByteArray &chunk : chunks) {
        // A receiver may close the port or discard input from its slot: what was cut from
        // the same read goes with it.
        if (generation != m_generation)
            return;
        emit receiveData(chunk);
    }
    if (generation != m_generation)
        return;
    if (m_cutter.hasPending())
        m_gapTimer.start();
    else
        m_gapTimer.stop();
}

void DeviceSerialPort::flushPending()
{
    const QByteArray chunk = m_cutter.flush();
    if (!chunk.isEmpty())
        emit receiveData(chunk);
}

void DeviceSerialPort::handleError(QSerialPort::SerialPortError error)
{
    if (m_ignoreErrors || !m_port.isOpen())
        return;
    switch (error) {
    case QSerialPort::ResourceError:
        dropVanishedDevice(m_port.errorString());
        break;
    // errorString() is not worth reporting for these: a read that returns nothing leaves
    // errno as the last failed call set it, which has nothing to do with the read.
    case QSerialPort::ReadError:
        noteFailure(QStringLiteral("reading keeps failing"));
        break;
    case QSerialPort::WriteError:
        noteFailure(QStringLiteral("writing keeps failing"));
        break;
    default:
        break;
    }
}

void DeviceSerialPort::noteFailure(const QString &reason)
{
    if (++m_failures >= MaxFailures)
        dropVanishedDevice(reason);
}

void DeviceSerialPort::dropVanishedDevice(const QString &reason)
{
    if (m_vanishing)
        return;
    m_vanishing = true;
    // Whatever came in last is no use without the device that would finish it.
    m_gapTimer.stop();
    m_cutter.clear();
    ++m_generation;

    // QSerialPort is in the middle of reporting the error; closing it underneath its own
    // signal is asking for trouble, so close once control is back in the event loop.
    QMetaObject::invokeMethod(
            this,
            [this, device = m_port.portName(), reason] {
                // close() or open() in the meantime has already dealt with it.
                if (!m_vanishing)
                    return;
                qCWarning(lcSerial,
                          "Serial port %s (%s) stopped working, %s; closing it and trying "
                          "again every second.",
                          qUtf8Printable(m_portName),
                          qUtf8Printable(device),
                          qUtf8Printable(reason));
                closeDevice();
                m_retryTimer.start();
                emit deviceLost();
            },
            Qt::QueuedConnection);
}

} // namespace mifare
