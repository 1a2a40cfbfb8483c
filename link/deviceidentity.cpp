/*
 * Records which device a path leads to and compares two such records. On Unix the device number
 * comes from stat, a pseudo-terminal on Linux adds its node's change time, and a USB description
 * is looked up last. Where there is one, sameDevice and toString go by it and leave the number
 * out.
 */
#include "link/deviceidentity.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSerialPortInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

namespace mifare {

namespace {

#ifdef Q_OS_LINUX
// The character majors of the Unix 98 pseudo-terminal slaves (the kernel's devices.txt).
constexpr unsigned FirstPtyMajor = 136;
constexpr unsigned LastPtyMajor = 143;
#endif

void describeUsb(const QString &location, DeviceIdentity &identity)
{
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports) {
        if (port.systemLocation() != location && port.portName() != location)
            continue;
        // Without both ids the identity stays non-USB and is compared by number.
        if (!port.hasVendorIdentifier() || !port.hasProductIdentifier())
            return;
        identity.usb = true;
        identity.vendor = port.vendorIdentifier();
        identity.product = port.productIdentifier();
        identity.serialNumber = port.serialNumber();
        return;
    }
}

} // namespace

std::optional<DeviceIdentity> DeviceIdentity::of(const QString &path)
{
    DeviceIdentity identity;
#ifdef Q_OS_UNIX
    struct stat info
    {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    identity.number = quint64(info.st_rdev);
#ifdef Q_OS_LINUX
    const unsigned major = ::major(info.st_rdev);
    if (S_ISCHR(info.st_mode) && major >= FirstPtyMajor && major <= LastPtyMajor)
        identity.madeNs = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
#endif
    // Links are resolved first because the port list is matched by name: a link to /dev/ttyUSB0 is
    // looked up as /dev/ttyUSB0.
    describeUsb(QFileInfo(path).canonicalFilePath(), identity);
#else
    // COM ports have no node to look at; the adapter's description is all there is.
    describeUsb(path, identity);
#endif
    return identity;
}

bool DeviceIdentity::sameDevice(const DeviceIdentity &other) const
{
    // A USB record never matches a non-USB one, even when their numbers are equal.
    if (usb || other.usb) {
        return usb == other.usb && vendor == other.vendor && product == other.product
               && serialNumber == other.serialNumber;
    }
    return number == other.number && madeNs == other.madeNs;
}

QString DeviceIdentity::toString() const
{
    if (usb) {
        // Ids are padded to four hex digits, so 0x403 prints as 0403; trimming drops the space
        // left by an empty serial number.
        return QStringLiteral("USB %1:%2 %3")
                .arg(vendor, 4, 16, QLatin1Char('0'))
                .arg(product, 4, 16, QLatin1Char('0'))
                .arg(serialNumber)
                .trimmed();
    }
#ifdef Q_OS_UNIX
    const QString device
            = QStringLiteral("%1:%2").arg(::major(dev_t(number))).arg(::minor(dev_t(number)));
    if (madeNs == 0)
        return device;
    // Cut to milliseconds for display, so two nodes can print alike and still differ in
    // sameDevice.
    return device + QStringLiteral(" made ")
           + QDateTime::fromMSecsSinceEpoch(madeNs / 1000000)
                     .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
#else
    return QString::number(number);
#endif
}

} // namespace mifare
