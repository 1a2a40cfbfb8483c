#include "closedpipe.h"
#include "portlocks.h"
#include "ptyfixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <unistd.h>

using namespace mifare;

namespace {

// The program itself on the device, offscreen, its standard error kept apart.
void startProgram(QProcess &program,
                  const QString &device,
                  const QString &loggingRules = {},
                  const QStringList &arguments = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MIFARE_RW_COM1"), device);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (loggingRules.isEmpty())
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
    else
        env.insert(QStringLiteral("QT_LOGGING_RULES"), loggingRules);
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(PROGRAM_PATH), arguments);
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
    void portInUseIsSaidAsSuch();
    void programOpensOnTheSimulatedReader();
    void programTracesItsLineWhenAsked_data();
    void programTracesItsLineWhenAsked();
    void programAnswersHelpAndVersion_data();
    void programAnswersHelpAndVersion();
    void programRefusesWhatItDoesNotTake_data();
    void programRefusesWhatItDoesNotTake();
    void programTakesQtsOwnOptions();
    void helpSpeaksChinese_data();
    void helpSpeaksChinese();
    void programLetsThePortGoWhenAskedToEnd_data();
    void programLetsThePortGoWhenAskedToEnd();
    void programOutlivesAClosedStandardError();
};

void TestStartup::connectsAndBeeps()
{
    PtyFixture f;
    f.form->show();
    QTRY_VERIFY_WITH_TIMEOUT(f.form->started(), 10000);
    QCOMPARE(f.form->statusPanelText(1), QStringLiteral("已连接"));
    // Polled, since the second frame may not be recorded yet when started() turns true. In both
    // frames the last byte is the sum of those before it: 03 + 12 + 00 = 15 and 02 + 13 = 15, in
    // hex.
    QTRY_COMPARE(f.sim.received(),
                 (QStringList{QStringLiteral("03 12 00 15"), QStringLiteral("02 13 15")}));
    QVERIFY(f.notices.isEmpty());
}

void TestStartup::silentReaderIsNotConnected()
{
    PtyFixture f({QStringLiteral("--silent")});
    // Started before show() so that the measurement covers the whole wait. 100 + 10 × 50 gives 600
    // ms, and the bound of 550 leaves 50 ms for timer inaccuracy.
    QElapsedTimer clock;
    clock.start();
    f.form->show();
    QTRY_VERIFY_WITH_TIMEOUT(f.form->started(), 10000);
    // 100 ms to settle, then ten 50 ms passes of the link test.
    QVERIFY2(clock.elapsed() >= 550, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(f.form->statusPanelText(1), QStringLiteral("未连接"));
    // The link test went out but no beep followed: the second frame is sent after an answered link
    // test, as connectsAndBeeps shows.
    QCOMPARE(f.sim.received(), QStringList{QStringLiteral("03 12 00 15")});
    QVERIFY(f.notices.isEmpty());
}

void TestStartup::absentDeviceGetsTheBox()
{
    PtyFixture f;
    qputenv("MIFARE_RW_COM1", absentDevicePath().toLocal8Bit());
    qputenv("MIFARE_RW_COM2", f.sim.devicePath().toLocal8Bit());
    f.form->show();
    QTRY_VERIFY_WITH_TIMEOUT(f.form->started(), 10000);
    QCOMPARE(f.notices, QStringList{QStringLiteral("不能打开端口！")});
    QCOMPARE(f.noticeDetails, QStringList{absentDevicePath() + QStringLiteral("：设备不存在")});
    QCOMPARE(f.form->statusPanelText(1), QStringLiteral("未连接"));
    QVERIFY(f.sim.received().isEmpty());

    // The reader is on COM2: selecting it connects.
    f.click("RgPortItem1");
    QCOMPARE(f.form->statusPanelText(1), QStringLiteral("已连接"));
    QTRY_COMPARE(f.sim.received().size(), 2);
    qunsetenv("MIFARE_RW_COM2");
}

void TestStartup::portInUseIsSaidAsSuch()
{
    // The program itself holds the reader's port, and its lock file names it.
    PtyFixture f;
    QProcess holder;
    startProgram(holder, f.sim.devicePath());
    QTRY_COMPARE_WITH_TIMEOUT(f.sim.received().size(), 2, 10000); // its link test and beep
    QVERIFY(!portLocksOf(holder.processId()).isEmpty());

    f.form->show();
    QTRY_VERIFY_WITH_TIMEOUT(f.form->started(), 10000);
    QCOMPARE(f.notices, QStringList{QStringLiteral("不能打开端口！")});
    const QString why = QStringLiteral("%1：端口已被占用（进程 %2）")
                                .arg(f.sim.devicePath())
                                .arg(holder.processId());
    QCOMPARE(f.noticeDetails, QStringList{why});
    QCOMPARE(f.form->statusPanelText(0), why);
    QCOMPARE(f.sim.received().size(), 2);
    holder.terminate();
    QVERIFY(holder.waitForFinished(5000));
}

void TestStartup::programOpensOnTheSimulatedReader()
{
    // The program itself, as scripts/run starts it.
    SimProcess sim;
    QProcess program;
    startProgram(program, sim.devicePath());
    // The 10 seconds include process start. Once both frames are in, the program has used its
    // line, so silence on standard error below means the trace is off and not merely late.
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

void TestStartup::programTracesItsLineWhenAsked_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("logging rule") << "mifare.link*=true" << QStringList();
    // As mifare-cli and the simulated reader take it.
    QTest::newRow("-v") << "" << QStringList{"-v"};
    QTest::newRow("--verbose") << "" << QStringList{"--verbose"};
}

void TestStartup::programTracesItsLineWhenAsked()
{
    QFETCH(QString, rules);
    QFETCH(QStringList, arguments);
    SimProcess sim;
    QProcess program;
    startProgram(program, sim.devicePath(), rules, arguments);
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

void TestStartup::programAnswersHelpAndVersion_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("expected");
    const QStringList version{QStringLiteral("mifare-rw " MIFARE_RW_VERSION "\n")};
    const QStringList help{QStringLiteral("用法：mifare-rw [选项]"),
                           QStringLiteral("--help"),
                           QStringLiteral("--version"),
                           QStringLiteral("MIFARE_RW_COM1"),
                           QStringLiteral("MIFARE_RW_COM4"),
                           QStringLiteral("/dev/ttyS0")};
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version;
    QTest::newRow("-V") << QStringList{"-V"} << 0 << version;
    QTest::newRow("-v, -q and -V") << QStringList{"-v", "-q", "-V"} << 0 << version;
    QTest::newRow("--help") << QStringList{"--help"} << 0 << help;
    QTest::newRow("-h") << QStringList{"-h"} << 0 << help;
    QTest::newRow("--help-all") << QStringList{"--help-all"} << 0
                                << QStringList{QStringLiteral("MIFARE_RW_COM1"),
                                               QStringLiteral("Qt 的选项："),
                                               QStringLiteral("-platform NAME"),
                                               QStringLiteral("-style STYLE")};
    // The first question is answered, among Qt's options too.
    QTest::newRow("-platform then --version")
            << QStringList{"-platform", "offscreen", "--version"} << 0 << version;
}

void TestStartup::programAnswersHelpAndVersion()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, expected);
    // Without a display, as on a machine that only installs it.
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With these removed there is no display to open, so the answer has to come before any
    // platform is needed.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(PROGRAM_PATH), arguments);
    QVERIFY(program.waitForFinished(5000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    const QString output = QString::fromUtf8(program.readAllStandardOutput());
    // A version row must match the whole output, nothing before or after it. The help rows list
    // fragments, which are searched for one by one, so the help text can be reworded around them.
    if (expected.size() == 1 && expected.first().endsWith(QLatin1Char('\n')))
        QCOMPARE(output, expected.first());
    for (const QString &part : expected)
        QVERIFY2(output.contains(part), qPrintable(output));
}

void TestStartup::programRefusesWhatItDoesNotTake_data()
{
    // The message column holds the first line of standard error; the test itself appends the usage
    // line, which is the same for all rows.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("display");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown option, no display")
            << QStringList{"--bogus"} << false << QStringLiteral("未知选项：--bogus！");
    QTest::newRow("unknown option, a display")
            << QStringList{"--bogus"} << true << QStringLiteral("未知选项：--bogus！");
    QTest::newRow("an argument") << QStringList{"extra-arg"} << false
                                 << QStringLiteral("多余的参数：extra-arg！");
    // Here "fusion" is consumed as the value of -style, which leaves extra-arg as the one surplus
    // argument.
    QTest::newRow("an argument after Qt's option")
            << QStringList{"-style", "fusion", "extra-arg"} << true
            << QStringLiteral("多余的参数：extra-arg！");
    // After "--" a leading dash no longer makes an option, so -x is reported as an argument,
    // unlike in the last row, where it is an unknown option.
    QTest::newRow("an argument after --")
            << QStringList{"--", "-x"} << false << QStringLiteral("多余的参数：-x！");
    QTest::newRow("Qt's option without its value")
            << QStringList{"-platform"} << false << QStringLiteral("选项-platform缺少值！");
    QTest::newRow("a flag with a value")
            << QStringList{"--version=2"} << false << QStringLiteral("选项--version不带值！");
    // A mistake after the help is still one.
    QTest::newRow("help, then a mistake")
            << QStringList{"--help", "-x"} << false << QStringLiteral("未知选项：-x！");
}

void TestStartup::programRefusesWhatItDoesNotTake()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, display);
    QFETCH(QString, message);
    // Without a display the platform would abort the program before it could say anything.
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (display)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(PROGRAM_PATH), arguments);
    QVERIFY(program.waitForFinished(5000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    // Exit code 2 marks a refused command line, against 0 for answered help and for a normal end.
    QCOMPARE(program.exitCode(), 2);
    // An exact comparison, so a stray warning from Qt on standard error fails the row too.
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()),
             message + QStringLiteral("\n用法：mifare-rw [选项]（--help 显示帮助）\n"));
    // For "--help, -x" this means the help is not printed before the whole command line has been
    // checked.
    QVERIFY(program.readAllStandardOutput().isEmpty());
}

void TestStartup::programTakesQtsOwnOptions()
{
    // Qt's options, given as Qt takes them, reach Qt: the window opens on the platform named.
    SimProcess sim;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    // Leaves -platform as the only source of the platform name. If the option did not reach Qt,
    // the program would have no display to open its window on.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("MIFARE_RW_COM1"), sim.devicePath());
    program.setProcessEnvironment(env);
    // Covers three spellings: a value as a separate argument, a value after "=" with two dashes,
    // and a flag without a value.
    program.start(QStringLiteral(PROGRAM_PATH),
                  {QStringLiteral("-platform"),
                   QStringLiteral("offscreen"),
                   QStringLiteral("--style=fusion"),
                   QStringLiteral("-reverse")});
    QVERIFY(program.waitForStarted(5000));
    // Two frames, the link test and the beep, show that the start-up ran through and was not just
    // accepted on the command line.
    QTRY_COMPARE_WITH_TIMEOUT(sim.received().size(), 2, 10000);
    program.terminate();
    QVERIFY(program.waitForFinished(5000));
    QCOMPARE(program.exitCode(), 0);
}

void TestStartup::helpSpeaksChinese_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("name");
    QTest::newRow("the window") << QStringLiteral(PROGRAM_PATH) << "mifare-rw";
    QTest::newRow("the command line") << QStringLiteral(CLI_PATH) << "mifare-cli";
    QTest::newRow("the simulated reader") << QStringLiteral(SIM_PATH) << "mifare-reader-sim";
}

void TestStartup::helpSpeaksChinese()
{
    QFETCH(QString, program);
    QFETCH(QString, name);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    process.start(program, {QStringLiteral("--help")});
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), 0);
    const QString help = QString::fromUtf8(process.readAllStandardOutput());
    // For the second row the output must begin with "用法：mifare-cli", so each program has to name
    // itself.
    QVERIFY2(help.startsWith(QStringLiteral("用法：") + name), qPrintable(help));
    QVERIFY2(help.contains(QStringLiteral("退出状态：")), qPrintable(help));
    // Option and command names are as they are; a sentence of three English words is not.
    const QRegularExpression english(QStringLiteral("\\b[a-z]{2,} [a-z]{2,} [a-z]{2,}\\b"));
    // The words must be lower case, at least two letters long and one space apart: "show this
    // help" would match, while "mifare-rw [选项]" does not. On failure the captured words are
    // printed.
    const QRegularExpressionMatch sentence = english.match(help);
    QVERIFY2(!sentence.hasMatch(), qPrintable(sentence.captured()));
}

void TestStartup::programLetsThePortGoWhenAskedToEnd_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QStringList>("reader");
    QTest::addColumn<bool>("absent");
    QTest::newRow("SIGTERM, connected") << int(SIGTERM) << QStringList() << false;
    QTest::newRow("SIGHUP, connected") << int(SIGHUP) << QStringList() << false;
    // The link test of the start is waiting on a reader that never answers.
    QTest::newRow("SIGINT, waiting")
            << int(SIGINT) << QStringList{QStringLiteral("--fault"), QStringLiteral("drop")}
            << false;
    // "不能打开端口！" waits for its OK.
    QTest::newRow("SIGTERM, box up") << int(SIGTERM) << QStringList() << true;
}

void TestStartup::programLetsThePortGoWhenAskedToEnd()
{
    QFETCH(int, signalNumber);
    QFETCH(QStringList, reader);
    QFETCH(bool, absent);
    SimProcess sim(reader);
    QProcess program;
    startProgram(program, absent ? absentDevicePath() : sim.devicePath());
    // With an absent device no frame ever arrives to wait for, so a fixed pause gives the box time
    // to come up.
    if (absent)
        QTest::qWait(1500);
    else
        QTRY_VERIFY_WITH_TIMEOUT(!sim.received().isEmpty(), 10000);
    if (!absent) {
        // The lock must be seen before the signal; otherwise the empty list at the end would prove
        // nothing.
        QVERIFY(!portLocksOf(program.processId()).isEmpty());
        // An answering reader is given time for both frames, so the signal meets an idle,
        // connected program. With the dropping reader the first frame is enough: the signal then
        // lands while the answer is still awaited.
        if (reader.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(sim.received().size(), 2, 10000); // the link test, the beep
    }
    // Kept because QProcess reports 0 once the process has finished, and the locks are looked up
    // by this id afterwards. The signal is sent with kill(), as QProcess::terminate() could
    // deliver SIGTERM but not SIGHUP or SIGINT.
    const qint64 pid = program.processId();

    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(pid), signalNumber);
    QVERIFY(program.waitForFinished(5000));
    // It ended by itself, at once, and let the port go.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // Tighter than the 5 seconds allowed above, which only keep a hanging program from blocking
    // the test.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(portLocksOf(pid), QStringList());
    if (!absent) {
        // Opening the port from this process is the practical proof of release, beyond the missing
        // lock.
        QSerialPort next(sim.devicePath());
        QVERIFY(next.open(QIODevice::ReadWrite));
    }
}

void TestStartup::programOutlivesAClosedStandardError()
{
    // Its trace goes into a pipe nobody reads any more (the terminal it was started from has
    // gone, "2>&1 | head" has ended): the writes fail, and the program goes on with its port
    // rather than die of SIGPIPE holding the port's lock file.
    SimProcess sim;
    ClosedPipe pipe;
    QVERIFY(pipe.isValid());
    // Qt warns of a missing runtime folder as the application starts, before the program
    // catches anything, and holds no port then.
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QProcess program;
    pipe.attach(program, {STDERR_FILENO});
    startProgram(program, sim.devicePath(), QStringLiteral("mifare.link*=true"));
    if (runtimeBefore.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", runtimeBefore);
    QTRY_COMPARE_WITH_TIMEOUT(sim.received().size(), 2, 10000); // the link test, the beep
    const qint64 pid = program.processId();
    // The reply to the beep, and its line in the trace.
    QTest::qWait(300);
    QCOMPARE(program.state(), QProcess::Running);
    QVERIFY(!portLocksOf(pid).isEmpty());

    ::kill(pid_t(pid), SIGTERM);
    QVERIFY(program.waitForFinished(5000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(portLocksOf(pid), QStringList());
}

// Supplies main(). The moc output is included after the class because a Q_OBJECT class declared in
// a source file needs its generated code compiled in the same unit.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
