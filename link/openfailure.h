#pragma once

#include "link/serialport.h"

#include <QSerialPort>
#include <QString>

namespace mifare {

// A port that would not open, told apart and said in the user's words. The window's status
// bar and mifare-cli say it the same way.
namespace openfailure {

// What QSerialPort's error on opening the device means: a lock file held by a live process,
// or a device opened for exclusive use, is a port in use; only a device the user may not read
// and write is a permission error.
SerialPort::OpenFailure classify(const QString &device,
                                 QSerialPort::SerialPortError error,
                                 const QString &systemReason);

// The process that the port's lock file names, when it still runs; 0 otherwise, and then the
// lock file that is there all the same, if one is, in lockFile.
qint64 lockHolder(const QString &device, QString *lockFile = nullptr);

// "设备：原因", with the way out where there is one: joining dialout helps a user who may not
// open the device, and never the superuser or a port that another program holds.
QString text(const SerialPort::OpenFailure &failure);

} // namespace openfailure

} // namespace mifare
