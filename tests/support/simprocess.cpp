#include "simprocess.h"

#include <QTest>

SimProcess::SimProcess(const QStringList &arguments)
    : m_arguments(arguments)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    start();
}

void SimProcess::start()
{
    m_process.start(QStringLiteral(SIM_PATH), QStringList{QStringLiteral("--trace")} + m_arguments);
    if (!m_process.waitForStarted(5000))
        qFatal("cannot start the simulated reader");
    // Its first line is the device path.
    QString output;
    while (!output.contains(QLatin1Char('\n'))) {
        if (!m_process.waitForReadyRead(5000))
            qFatal("the simulated reader printed no device path");
        output += QString::fromLocal8Bit(m_process.readAll());
    }
    const qsizetype end = output.indexOf(QLatin1Char('\n'));
    m_devicePath = output.left(end).trimmed();
    m_output += output.mid(end + 1);
}

void SimProcess::restart()
{
    drain();
    stop();
    start();
}

SimProcess::~SimProcess()
{
    stop();
}

void SimProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

void SimProcess::command(const QString &line)
{
    m_process.write((line + QLatin1Char('\n')).toLocal8Bit());
    m_process.waitForBytesWritten(1000);
}

void SimProcess::drain()
{
    while (m_process.waitForReadyRead(30))
        m_output += QString::fromLocal8Bit(m_process.readAll());
    m_output += QString::fromLocal8Bit(m_process.readAll());
}

QString SimProcess::output()
{
    drain();
    return m_output;
}

QStringList SimProcess::received()
{
    drain();
    QStringList frames;
    const QString marker = QStringLiteral("<- ");
    for (const QString &line : m_output.split(QLatin1Char('\n'))) {
        const qsizetype at = line.indexOf(marker);
        if (at >= 0)
            frames.append(line.mid(at + marker.size())
                                  .section(QStringLiteral("  "), 0, 0)
                                  .trimmed()
                                  .toUpper());
    }
    return frames;
}
