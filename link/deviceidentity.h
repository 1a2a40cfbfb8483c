#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace mifare {

// What tells one device behind a path from another, so that a port that lost its device goes
// back to that device and no other. A path can come to lead elsewhere while the device is
// away: a link is placed anew for another device, one adapter is swapped for another, and the
// number of a pseudo-terminal that was given up goes to the next program that asks for one.
struct DeviceIdentity
{
    // The device number (st_rdev).
    quint64 number = 0;
    // For a pseudo-terminal, when its node was made (st_ctime, in nanoseconds): the same
    // number handed out again has a new node. 0 for other devices.
    qint64 madeNs = 0;
    // A USB adapter, as the system describes it. Where it does, that decides: the same
    // adapter may come back under another number.
    bool usb = false;
    quint16 vendor = 0;
    quint16 product = 0;
    QString serialNumber;

    // The device the path leads to now; nothing when it leads nowhere.
    static std::optional<DeviceIdentity> of(const QString &path);

    bool sameDevice(const DeviceIdentity &other) const;
    // For the trace: "4:64", "136:5 made 2026-01-02 03:04:05.678" or "USB 0403:6001 A1B2C3D4".
    QString toString() const;

    bool operator==(const DeviceIdentity &) const = default;
};

} // namespace mifare
