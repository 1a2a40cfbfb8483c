/*
 * Runs the simulated reader as a child process with its trace switched on. The first line it
 * prints is taken as the device path; later output gathers in m_output through drain(), and
 * received() picks the request frames out of it. A failed start ends the whole test program.
 */
#include "simprocess.h"

#include <QElapsedTimer>

namespace mifare {

SimProcess::SimProcess(const QStringList &arguments)
    : m_arguments(arguments)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    start();
}

QString startSimulatedReader(QProcess &process, const QStringList &arguments)
{
    process.start(QStringLiteral(SIM_PATH), arguments);
    if (!process.waitForStarted(5000))
        return {};
    QElapsedTimer timer;
    timer.start();
    // Waits up to 5 seconds for a complete line; an empty result is what start() takes as failure.
    while (!process.canReadLine() && timer.elapsed() < 5000)
        process.waitForReadyRead(100);
    return QString::fromLocal8Bit(process.readLine()).trimmed();
}

void SimProcess::start()
{
    m_devicePath = startSimulatedReader(m_process,
                                        QStringList{QStringLiteral("--trace")} + m_arguments);
    if (m_devicePath.isEmpty())
        qFatal("the simulated reader did not start");
}

void SimProcess::restart()
{
    // Saves the old run's output first, so that received() still lists its frames after the
    // restart.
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
    // Goes on until the reader has been quiet for 30 ms, so each call costs at least that while it
    // runs.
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
    // The whole output is searched on every call, so a frame keeps its index and callers can skip
    // those they have seen. The frame ends at the first double blank: "<- 03 12 00 15  text" gives
    // "03 12 00 15".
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

} // namespace mifare
