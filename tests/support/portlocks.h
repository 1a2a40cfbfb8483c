#pragma once

#include <QStringList>

namespace mifare {

// The lock files of open serial ports that name the process as their owner, in every place
// Qt's serial layer may keep them.
QStringList portLocksOf(qint64 pid);

} // namespace mifare
