#pragma once

#include <QStringList>

namespace mifare {

// The lock files of open serial ports that name the process as their owner, in every place
// Qt's serial layer may keep them.
QStringList portLocksOf(qint64 pid);

// A device path of this test program's own that leads nowhere. The serial layer names a
// port's lock file after its path, even one that is not there: two programs trying the same
// absent path at once meet in that lock, and one of them is told the device is in use.
QString absentDevicePath();

} // namespace mifare
