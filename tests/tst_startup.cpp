#include "ptyfixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

using namespace mifare;

namespace {

// The program itself on the device, offscreen, its standard error kept apart.
void startProgram(QProcess &program, const QString &device, const QString &loggingRules = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MIFARE_RW_COM1"), device);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (loggingRules.isEmpty())
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
    else
        env.insert(QStringLiteral("QT_LOGGING_RULES"), loggingRules);
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(PROGRAM_PATH), {});
    QVERIFY(program.waitForStarted(5000));
}

} // namespace

// Start-up over a real pseudo-terminal: the program's own serial layer against the
// simulated reader program, in real time.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void connectsAndBeeps();
    void silentReaderIsNotConnected();
    void absentDeviceGetsTheBox();
    void programOpensOnTheSimulatedReader();
    void programTracesItsLineWhenAsked();
    void programShowsItsVersion();
};

void TestStartup::connectsAndBeeps()
{
    PtyFixture f;
    f.form->show();
    QTRY_VERIFY_WITH_TIMEOUT(f.form->started(), 10000);
    QCOMPARE(f.form->statusPanelText(1), QStringLiteral("已连接"));
    QTRY_COMPARE(f.sim.received(),
                 (QStringList{QStringLiteral("03 12 00 15"), QStringLiteral("02 13 15")}));
    QVERIFY(f.notices.isEmpty());
}

void TestStartup::silentReaderIsNotConnected()
{
    PtyFixture f({QStringLiteral("--silent")});
    QElapsedTimer clock;
    clock.start();
    f.form->show();
    QTRY_VERIFY_WITH_TIMEOUT(f.form->started(), 10000);
    // 100 ms to settle, then ten 50 ms passes of the link test.
    QVERIFY2(clock.elapsed() >= 550, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(f.form->statusPanelText(1), QStringLiteral("未连接"));
    QCOMPARE(f.sim.received(), QStringList{QStringLiteral("03 12 00 15")});
    QVERIFY(f.notices.isEmpty());
}

void TestStartup::absentDeviceGetsTheBox()
{
    PtyFixture f;
    qputenv("MIFARE_RW_COM1", "/nonexistent/ttyCOM1");
    qputenv("MIFARE_RW_COM2", f.sim.devicePath().toLocal8Bit());
    f.form->show();
    QTRY_VERIFY_WITH_TIMEOUT(f.form->started(), 10000);
    QCOMPARE(f.notices, QStringList{QStringLiteral("不能打开端口！")});
    QCOMPARE(f.form->statusPanelText(1), QStringLiteral("未连接"));
    QVERIFY(f.sim.received().isEmpty());

    // The reader is on COM2: selecting it connects.
    f.click("RgPortItem1");
    QCOMPARE(f.form->statusPanelText(1), QStringLiteral("已连接"));
    QTRY_COMPARE(f.sim.received().size(), 2);
    qunsetenv("MIFARE_RW_COM2");
}

void TestStartup::programOpensOnTheSimulatedReader()
{
    // The program itself, as scripts/run starts it.
    SimProcess sim;
    QProcess program;
    startProgram(program, sim.devicePath());
    QTRY_COMPARE_WITH_TIMEOUT(sim.received(),
                              (QStringList{QStringLiteral("03 12 00 15"),
                                           QStringLiteral("02 13 15")}),
                              10000);
    QVERIFY(sim.output().contains(QStringLiteral("-> 02 13 15")));
    // Without the logging rule it says nothing of its line.
    QVERIFY(!program.readAllStandardError().contains("mifare.link"));
    program.terminate();
    QVERIFY(program.waitForFinished(5000));
}

void TestStartup::programTracesItsLineWhenAsked()
{
    SimProcess sim;
    QProcess program;
    startProgram(program, sim.devicePath(), QStringLiteral("mifare.link*=true"));
    QString trace;
    QTRY_VERIFY_WITH_TIMEOUT((trace += QString::fromLocal8Bit(program.readAllStandardError()))
                                     .contains(QStringLiteral("<- 02 13 15")),
                             10000);
    QVERIFY2(trace.contains(QStringLiteral("mifare.link: ")), qPrintable(trace));
    QVERIFY2(trace.contains(QStringLiteral("-> 03 12 00 15")), qPrintable(trace));
    QVERIFY2(trace.contains(QStringLiteral("<- 02 12 14")), qPrintable(trace));
    QVERIFY2(trace.contains(QStringLiteral("0x12: result 0")), qPrintable(trace));
    QVERIFY2(trace.contains(QStringLiteral("-> 02 13 15")), qPrintable(trace));
    program.terminate();
    QVERIFY(program.waitForFinished(5000));
}

void TestStartup::programShowsItsVersion()
{
    // The build's one version, without a display.
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(PROGRAM_PATH), {QStringLiteral("--version")});
    QVERIFY(program.waitForFinished(5000));
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.readAllStandardOutput(), QByteArray("mifare-rw " MIFARE_RW_VERSION "\n"));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
