#pragma once

// mifare-cli as a script runs it, for the test programs that are built with CLI_PATH: its exit
// status, its standard output and error, and files to hand it and read back.

#include "simprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QTest>

namespace mifare {

struct CliRun
{
    int exit = -1;
    QString out;
    QString err;

    QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
    // Standard error's lines, the empty ones left out.
    QStringList errLines() const { return err.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
};

// The simulated readers' traces are read while the command runs: a reader blocked on a full
// pipe would stop answering.
inline CliRun runCli(
        const QStringList &arguments,
        const QList<SimProcess *> &readers = {},
        const QByteArray &input = {},
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(CLI_PATH), arguments);
    process.write(input);
    process.closeWriteChannel();
    CliRun run;
    QElapsedTimer timer;
    timer.start();
    while (!process.waitForFinished(50)) {
        for (SimProcess *reader : readers)
            reader->output();
        if (timer.elapsed() > 120000) {
            process.kill();
            process.waitForFinished();
            return run;
        }
    }
    run.exit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The simulated card's memory, keys included, as it writes it itself.
inline QByteArray simulatedMemory(SimProcess &sim, const QString &path)
{
    sim.command(QStringLiteral("dump ") + path);
    const QString done = QStringLiteral("dumped to ") + path;
    for (int i = 0; i < 100 && !sim.output().contains(done); ++i)
        QTest::qWait(20);
    return readFile(path);
}

} // namespace mifare
