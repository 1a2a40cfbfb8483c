#include "link/openfailure.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStringList>
#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <unistd.h>
#endif

namespace mifare::openfailure {

namespace {
namespace text {
const QString failed = QStringLiteral("%1：%2");
const QString inUse = QStringLiteral("端口已被占用");
const QString inUseBy = QStringLiteral("端口已被占用（进程 %1）");
// Whoever holds it cannot be told: the user can only remove the file.
const QString inUseByLock = QStringLiteral("端口已被占用（锁文件 %1）");
const QString permissionDenied = QStringLiteral("没有权限");
const QString notFound = QStringLiteral("设备不存在");
const QString other = QStringLiteral("打开失败（%1）");
const QString joinDialout = QStringLiteral("，请将用户加入 dialout 组");
} // namespace text

#ifdef Q_OS_UNIX
// Every place where Qt's serial layer may keep a port's lock file; it takes the first of them
// it can use, which need not be the first on this list.
const QStringList lockDirectories = {QStringLiteral("/var/lock"),
                                     QStringLiteral("/etc/locks"),
                                     QStringLiteral("/var/spool/locks"),
                                     QStringLiteral("/var/spool/uucp"),
                                     QStringLiteral("/tmp"),
                                     QStringLiteral("/var/tmp"),
                                     QStringLiteral("/var/lock/lockdev"),
                                     QStringLiteral("/run/lock")};

bool running(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}
#endif

} // namespace

qint64 lockHolder(const QString &device, QString *lockFile)
{
#ifdef Q_OS_UNIX
    // The lock file is named as the serial layer names it: after the device, without "/dev/"
    // and with every other "/" made a "_".
    QString name = device.startsWith(QLatin1String("/dev/")) ? device.mid(5) : device;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    QString untold;
    for (const QString &directory : lockDirectories) {
        const QString path = directory + QLatin1String("/LCK..") + name;
        if (!QFileInfo::exists(path))
            continue;
        if (untold.isEmpty())
            untold = path;
        qint64 pid = 0;
        QString host;
        QString application;
        if (!QLockFile(path).getLockInfo(&pid, &host, &application) || pid <= 0)
            continue;
        // A lock from another machine (a shared lock folder) names no process of ours to see.
        if (!host.isEmpty() && host != QSysInfo::machineHostName())
            continue;
        if (running(pid))
            return pid;
    }
    if (lockFile)
        *lockFile = untold;
#else
    Q_UNUSED(device)
    Q_UNUSED(lockFile)
#endif
    return 0;
}

SerialPort::OpenFailure classify(const QString &device,
                                 QSerialPort::SerialPortError error,
                                 const QString &systemReason)
{
    SerialPort::OpenFailure failure;
    failure.device = device;
    failure.reason = systemReason;
#ifdef Q_OS_UNIX
    failure.bySuperuser = ::geteuid() == 0;
#endif
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        failure.notFound = true;
        break;
    case QSerialPort::PermissionError:
#ifdef Q_OS_UNIX
        // A held lock file, a device the user may not read and write, and one opened for
        // exclusive use by another program all come as this one error.
        failure.holderPid = lockHolder(device, &failure.lockFile);
        if (failure.holderPid == 0
            && ::access(QFile::encodeName(device).constData(), R_OK | W_OK) != 0
            && errno == EACCES) {
            failure.permissionDenied = true;
        } else {
            failure.inUse = true;
        }
#else
        // A port that one program has open is refused to every other one.
        failure.inUse = true;
#endif
        break;
    default:
        break;
    }
    return failure;
}

QString text(const SerialPort::OpenFailure &failure)
{
    QString reason;
    if (failure.inUse && failure.holderPid > 0)
        reason = text::inUseBy.arg(failure.holderPid);
    else if (failure.inUse && !failure.lockFile.isEmpty())
        reason = text::inUseByLock.arg(failure.lockFile);
    else if (failure.inUse)
        reason = text::inUse;
    else if (failure.permissionDenied)
        reason = text::permissionDenied;
    else if (failure.notFound)
        reason = text::notFound;
    else
        reason = text::other.arg(failure.reason);
    QString said = text::failed.arg(failure.device, reason);
    if (failure.permissionDenied && !failure.bySuperuser)
        said += text::joinDialout;
    return said;
}

} // namespace mifare::openfailure
