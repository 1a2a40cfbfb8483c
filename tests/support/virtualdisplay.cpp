/*
 * Runs a private Xvfb and hands out the environment that points a program at it. start() reads the
 * display number from the server's standard output and stores it in name, which environment() then
 * copies into DISPLAY, so start() has to succeed first. The server lives as long as the object.
 */
#include "virtualdisplay.h"

#include <QElapsedTimer>

namespace mifare {

bool VirtualDisplay::start()
{
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"),
                    QStringLiteral("1"),
                    QStringLiteral("-screen"),
                    QStringLiteral("0"),
                    QStringLiteral("1024x768x24"),
                    QStringLiteral("-nolisten"),
                    QStringLiteral("tcp")});
    if (!m_server.waitForStarted(5000))
        return false;
    QElapsedTimer clock;
    clock.start();
    // -displayfd 1 makes the number arrive on standard output once the server accepts clients; a
    // printed 5 becomes ":5".
    while (!m_server.canReadLine() && clock.elapsed() < 10000)
        m_server.waitForReadyRead(100);
    const QByteArray number = m_server.readLine().trimmed();
    if (number.isEmpty())
        return false;
    name = ':' + number;
    return true;
}

QProcessEnvironment VirtualDisplay::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(name));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    return environment;
}

VirtualDisplay::~VirtualDisplay()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    // SIGTERM lets the server remove its lock file and socket before it exits.
    m_server.terminate();
    m_server.waitForFinished(3000);
}

} // namespace mifare
