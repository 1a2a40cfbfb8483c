/*
 * Finds serial lock files by the process id written in them, and provides a device path that does
 * not exist.
 */
#include "portlocks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace mifare {

QStringList portLocksOf(qint64 pid)
{
    // Where the serial layer keeps the lock file of an open port, as Qt looks for a place.
    const QStringList lockDirectories = {QStringLiteral("/var/lock"),
                                         QStringLiteral("/etc/locks"),
                                         QStringLiteral("/var/spool/locks"),
                                         QStringLiteral("/var/spool/uucp"),
                                         QDir::tempPath()};
    QStringList found;
    for (const QString &dir : lockDirectories) {
        for (const QFileInfo &entry :
             QDir(dir).entryInfoList({QStringLiteral("LCK..*")}, QDir::Files)) {
            QFile file(entry.filePath());
            // The id may be padded with blanks, hence the trimming; a line that is no number
            // converts to 0 and so matches no ordinary process id.
            if (file.open(QIODevice::ReadOnly) && file.readLine().trimmed().toLongLong() == pid)
                found.append(entry.filePath());
        }
    }
    return found;
}

QString absentDevicePath()
{
    // Made on the first call and kept until the program ends, so later calls return the same path.
    static const QTemporaryDir dir;
    return dir.filePath(QStringLiteral("ttyNone"));
}

} // namespace mifare
