#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace mifare {

// A D-Bus session bus of its own (dbus-daemon), for a test that needs what comes through one:
// the accessibility bus, which the bus starts for whoever asks for it. Its runtime folder is its
// own too, so that the accessibility bus's socket is not another run's. Everything the bus
// started ends with it.
class SessionBus
{
public:
    SessionBus() = default;
    ~SessionBus();
    SessionBus(const SessionBus &) = delete;
    SessionBus &operator=(const SessionBus &) = delete;

    // False, with the reason, when dbus-daemon is not installed or did not come up.
    bool start(QString &why);
    // The environment with this bus and runtime folder in it.
    QProcessEnvironment environment(QProcessEnvironment base) const;

private:
    QProcess m_daemon;
    QTemporaryDir m_runtime;
    QString m_address;
};

} // namespace mifare
