// The window on the real serial layer against the simulated reader on a pseudo-terminal
// paced like a 9600 bit/s line, with the reader misbehaving on purpose.

#include "ptyfixture.h"

#include "main/page_tests.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

using namespace mifare;

namespace {

const QStringList paced = {QStringLiteral("--baud"), QStringLiteral("9600")};
const QString block1 = QStringLiteral("00112233445566778899AABBCCDDEEFF");

qint64 cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

// The count a label of the loop's information group shows: "已读：0001234".
int countIn(WindowDriver &f, const char *label)
{
    const QString text = f.text(label);
    return text.mid(text.indexOf(QStringLiteral("：")) + 1).toInt();
}

// A fault the reader takes from its standard input, in time for the next exchange.
void fault(PtyFixture &f, const QString &what)
{
    f.sim.command(QStringLiteral("fault ") + what);
    QTest::qWait(100);
}

void tickOnly(WindowDriver &f, int sector)
{
    for (int s = 0; s < 16; ++s) {
        const QByteArray name = "Ck" + QByteArray::number(s);
        if (f.find<QCheckBox>(name)->isChecked() != (s == sector))
            f.click(name);
    }
}

} // namespace

class TestLineFaults : public QObject
{
    Q_OBJECT

private slots:
    void smallestTimeoutIsEnough();
    void paceFollowsTheLine();
    void spoiledReplyFailsOneOperation_data();
    void spoiledReplyFailsOneOperation();
    void lateAcknowledgementIsNotTheNextOne();
    void deviceGoneDuringTheReadLoop();
    void closingDuringALongWait();
};

void TestLineFaults::smallestTimeoutIsEnough()
{
    PtyFixture f(paced);
    f.start();
    f.find<QSpinBox>("EdtMS")->setValue(100);
    for (int i = 0; i < 10; ++i)
        f.click("Button9");
    QCOMPARE(f.log(), QStringList(10, QStringLiteral("寻卡成功！")));
    f.forget();
    for (int i = 0; i < 5; ++i)
        f.click("Button1");
    QCOMPARE(f.log().count(QStringLiteral("读数据块0成功！")), 5);
    QCOMPARE(f.log().size(), 15);
}

void TestLineFaults::paceFollowsTheLine()
{
    // Another reader on the port, or an adapter of its own, brings the replies without the
    // pace the link learnt: the first fast reply shows it, and at most that one exchange fails.
    PtyFixture f(paced);
    f.start();
    for (int i = 0; i < 3; ++i)
        f.click("Button9");
    QCOMPARE(f.log(), QStringList(3, QStringLiteral("寻卡成功！")));
    for (const char *baud : {"0", "9600", "0"}) {
        f.sim.command(QStringLiteral("baud ") + QLatin1String(baud));
        QTest::qWait(100);
        f.forget();
        for (int i = 0; i < 5; ++i)
            f.click("Button9");
        const QStringList log = f.log();
        QCOMPARE(log.size(), 5);
        QVERIFY2(log.mid(1) == QStringList(4, QStringLiteral("寻卡成功！")),
                 qPrintable(QStringLiteral("baud %1: ").arg(QLatin1String(baud))
                            + log.join(QLatin1Char(' '))));
    }
}

void TestLineFaults::spoiledReplyFailsOneOperation_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("no data") << "nodata";
    QTest::newRow("bad checksum") << "checksum";
    QTest::newRow("noise before the reply") << "noise";
    QTest::newRow("in two pieces") << "split";
}

void TestLineFaults::spoiledReplyFailsOneOperation()
{
    QFETCH(QString, kind);
    PtyFixture f(paced);
    f.start();
    f.type("EdtHex1", block1);
    f.click("Button6");
    QCOMPARE(f.log().last(), QStringLiteral("写数据块1成功！"));
    f.type("EdtHex1", QStringLiteral("----"));
    f.forget();

    // The read's reply is spoiled: the read fails and shows nothing of its own making.
    fault(f, kind + QStringLiteral("@06"));
    f.click("Button7");
    QCOMPARE(f.log(),
             (QStringList{QStringLiteral("寻卡成功！"),
                          QStringLiteral("校验扇区0密码成功！"),
                          QStringLiteral("读数据块失败！")}));
    QCOMPARE(f.text("EdtHex1"), QString());

    // The next read gets the block.
    f.forget();
    f.click("Button7");
    QCOMPARE(f.log(),
             (QStringList{QStringLiteral("寻卡成功！"),
                          QStringLiteral("校验扇区0密码成功！"),
                          QStringLiteral("读数据块1成功！")}));
    QCOMPARE(f.text("EdtHex1"), block1);
}

void TestLineFaults::lateAcknowledgementIsNotTheNextOne()
{
    PtyFixture f(paced + QStringList{QStringLiteral("--refuse-download"), QStringLiteral("1")});
    f.start();
    f.type("EdtKey0", QStringLiteral("A0A1A2A3A4A5"));
    f.type("EdtKey1", QStringLiteral("B0B1B2B3B4B5"));
    // Sector 0's key is taken, but the reader says so after the reply timeout.
    fault(f, QStringLiteral("late=700@0B"));
    tickOnly(f, 0);
    f.click("BtnDownKeys");
    QCOMPARE(f.log(), QStringList{QStringLiteral("下载扇区0密码失败！")});
    // At once the next download, which the reader refuses.
    tickOnly(f, 1);
    f.click("BtnDownKeys");
    QCOMPARE(f.log(),
             (QStringList{QStringLiteral("下载扇区0密码失败！"),
                          QStringLiteral("下载扇区1密码失败！")}));
}

void TestLineFaults::deviceGoneDuringTheReadLoop()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyReader"));
    PtyFixture f(paced + QStringList{QStringLiteral("--link"), link});
    f.start();
    PageTests *page = f.form->TabSheet8;

    // The reader goes; after a while a reader turns up at the same path, on a terminal of its
    // own: the program does not know it for the one it lost, and leaves it alone.
    enum class Phase { Reading, Gone, Another, Done } phase = Phase::Reading;
    QElapsedTimer clock;
    clock.start();
    qint64 goneAt = 0;
    qint64 notConnectedAfter = -1;
    qint64 cpuWhileGone = -1;
    qsizetype linesWhileGone = -1;
    qint64 anotherAt = 0;
    qint64 cpuAtGone = 0;
    qsizetype linesAtGone = 0;
    qsizetype heardBefore = 0;
    qsizetype linesAtAnother = 0;
    qsizetype linesWithAnother = -1;
    bool connectedMeanwhile = false;
    int readsAtAnother = 0;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        switch (phase) {
        case Phase::Reading:
            if (countIn(f, "LbReadSum") >= 3) {
                f.sim.stop();
                goneAt = now;
                cpuAtGone = cpuMs();
                linesAtGone = f.log().size();
                phase = Phase::Gone;
            }
            break;
        case Phase::Gone:
            if (notConnectedAfter < 0 && f.form->statusPanelText(1) == QStringLiteral("未连接"))
                notConnectedAfter = now - goneAt;
            if (now - goneAt >= 4000) {
                cpuWhileGone = cpuMs() - cpuAtGone;
                linesWhileGone = f.log().size() - linesAtGone;
                f.sim.restart();
                heardBefore = f.sim.received().size();
                anotherAt = clock.elapsed();
                readsAtAnother = countIn(f, "LbReadSum");
                linesAtAnother = f.log().size();
                phase = Phase::Another;
            }
            break;
        case Phase::Another:
            connectedMeanwhile = connectedMeanwhile
                                 || f.form->statusPanelText(1) != QStringLiteral("未连接");
            if (now - anotherAt >= 3000) {
                linesWithAnother = f.log().size() - linesAtAnother;
                phase = Phase::Done;
                f.click("BtnStopRead");
            }
            break;
        case Phase::Done:
            break;
        }
        if (phase != Phase::Done && now > 30000) {
            phase = Phase::Done;
            page->BtnStopReadClick();
        }
    });
    driver.start();
    f.click("BtnStartRead");
    driver.stop();

    QCOMPARE(phase, Phase::Done);
    qInfo("gone: 未连接 after %lld ms, %lld ms CPU and %lld log lines in 4 s",
          notConnectedAfter,
          cpuWhileGone,
          qint64(linesWhileGone));
    QVERIFY2(notConnectedAfter >= 0 && notConnectedAfter <= 2000,
             qPrintable(QString::number(notConnectedAfter)));
    // Four seconds without the device: a few per cent of a core at most, and one failed
    // request per reply timeout in the log, not a flood.
    QVERIFY2(cpuWhileGone < 4000 / 20, qPrintable(QString::number(cpuWhileGone)));
    QVERIFY2(linesWhileGone <= 12, qPrintable(QString::number(linesWhileGone)));
    // The other reader heard nothing, and the loop went on failing at its pace.
    QCOMPARE(f.sim.received().size(), heardBefore);
    QVERIFY(!connectedMeanwhile);
    QCOMPARE(countIn(f, "LbReadSum"), readsAtAnother);
    QVERIFY2(linesWithAnother >= 3 && linesWithAnother <= 9,
             qPrintable(QString::number(linesWithAnother)));
    QVERIFY(!page->FLoopRunning);

    // Chosen again, the port opens on the reader there now.
    qputenv("MIFARE_RW_COM2", dir.filePath(QStringLiteral("none")).toLocal8Bit());
    f.click("RgPortItem1");
    f.click("RgPortItem0");
    qunsetenv("MIFARE_RW_COM2");
    QCOMPARE(f.form->statusPanelText(1), QStringLiteral("已连接"));
    f.forget();
    f.click("Button9");
    QCOMPARE(f.log(), QStringList{QStringLiteral("寻卡成功！")});
}

void TestLineFaults::closingDuringALongWait()
{
    PtyFixture f({QStringLiteral("--silent")});
    f.start();
    f.find<QSpinBox>("EdtMS")->setValue(30000);
    QElapsedTimer clock;
    qint64 closedAt = -1;
    QTimer::singleShot(300, f.form.get(), [&] {
        clock.start();
        closedAt = 0;
        f.form->close();
    });
    f.click("Button9");
    QVERIFY(closedAt == 0);
    QTRY_VERIFY_WITH_TIMEOUT(!f.form->isVisible(), 1000);
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(f.log(), QStringList{QStringLiteral("寻卡失败！")});
}

QTEST_MAIN(TestLineFaults)
#include "tst_linefaults.moc"
