#include "sessionbus.h"

#include <QElapsedTimer>

namespace mifare {

bool SessionBus::start(QString &why)
{
    if (!m_runtime.isValid()) {
        why = QStringLiteral("no folder for the bus: %1").arg(m_runtime.errorString());
        return false;
    }
    // The bus and what it starts talk about every service they start; none of it is the test's.
    m_daemon.setStandardErrorFile(QProcess::nullDevice());
    m_daemon.setProcessEnvironment(environment(QProcessEnvironment::systemEnvironment()));
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"),
                    QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(5000)) {
        why = QStringLiteral("dbus-daemon did not start (%1)").arg(m_daemon.errorString());
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    while (!m_daemon.canReadLine() && clock.elapsed() < 10000
           && m_daemon.state() == QProcess::Running) {
        m_daemon.waitForReadyRead(100);
    }
    m_address = QString::fromLocal8Bit(m_daemon.readLine().trimmed());
    if (m_address.isEmpty()) {
        why = QStringLiteral("dbus-daemon gave no address");
        return false;
    }
    return true;
}

QProcessEnvironment SessionBus::environment(QProcessEnvironment base) const
{
    base.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    if (!m_address.isEmpty())
        base.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    return base;
}

SessionBus::~SessionBus()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    // The accessibility bus it started goes when it goes.
    m_daemon.terminate();
    m_daemon.waitForFinished(3000);
}

} // namespace mifare
