// The program itself, on a virtual X display against the simulated reader on a
// pseudo-terminal: its window is closed, as a window manager closes it, while it waits on the
// reader in each way it can wait. It has to end at once and leave the port free.

#include "closewindow.h"
#include "formfixture.h"
#include "portlocks.h"
#include "simprocess.h"
#include "virtualdisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <functional>

using namespace mifare;

namespace {

const QStringList paced = {QStringLiteral("--baud"), QStringLiteral("9600")};

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// The program's window as the test works it: the X input tools for the mouse and keys, and
// an offscreen copy of the window for where each control lies.
class ProgramWindow
{
public:
    ProgramWindow(const QByteArray &display, FormFixture &layout)
        : m_display(display)
        , m_layout(layout)
    {}

    bool find(qint64 pid)
    {
        return waitUntil(
                [&] {
                    const QList<QByteArray> ids = tool({QStringLiteral("search"),
                                                        QStringLiteral("--onlyvisible"),
                                                        QStringLiteral("--pid"),
                                                        QString::number(pid)})
                                                          .split('\n');
                    m_window = ids.value(0).trimmed().toULongLong();
                    return m_window != 0;
                },
                10000);
    }

    void click(const char *name)
    {
        QWidget *control = m_layout.widget(name);
        showPageOf(control);
        clickAt(control->mapTo(m_layout.form.get(), control->rect().center()));
    }

    // Clicks into the edit, selects what it holds and types the text over it.
    void type(const char *name, const QString &text)
    {
        click(name);
        tool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        tool({QStringLiteral("type"), text});
        tool({QStringLiteral("key"), QStringLiteral("Tab")});
    }

    bool close() { return askWindowToClose(m_display, m_window); }

private:
    void showPageOf(QWidget *control)
    {
        QTabWidget *pages = m_layout.form->PageControl1;
        for (QWidget *w = control; w; w = w->parentWidget()) {
            const int index = pages->indexOf(w);
            if (index < 0)
                continue;
            QTabBar *tabs = pages->tabBar();
            // The program's page changes only on a click on its tab.
            if (pages->currentIndex() != index) {
                pages->setCurrentIndex(index);
                clickAt(tabs->mapTo(m_layout.form.get(), tabs->tabRect(index).center()));
                QTest::qWait(100);
            }
            return;
        }
    }

    void clickAt(QPoint at)
    {
        tool({QStringLiteral("mousemove"),
              QStringLiteral("--window"),
              QString::number(m_window),
              QString::number(at.x()),
              QString::number(at.y()),
              QStringLiteral("click"),
              QStringLiteral("1")});
    }

    QByteArray tool(const QStringList &arguments)
    {
        QProcess xdotool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
        xdotool.setProcessEnvironment(env);
        xdotool.start(QStringLiteral("xdotool"), arguments);
        xdotool.waitForFinished(5000);
        return xdotool.readAllStandardOutput();
    }

    QByteArray m_display;
    FormFixture &m_layout;
    quint64 m_window = 0;
};

int countOf(const QStringList &frames, const QString &prefix)
{
    int n = 0;
    for (const QString &frame : frames)
        n += frame.startsWith(prefix);
    return n;
}

} // namespace

class TestClosing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void closingEndsTheWait_data();
    void closingEndsTheWait();

private:
    VirtualDisplay m_display;
};

void TestClosing::initTestCase()
{
    for (const char *tool : {"Xvfb", "xdotool"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/test installs it)")
                                     .arg(QLatin1String(tool))));
    }
    QVERIFY(m_display.start());
}

void TestClosing::closingEndsTheWait_data()
{
    QTest::addColumn<QStringList>("readerArguments");
    QTest::addColumn<int>("wait");
    // The reader answers in time for the default timeout of 500 ms, but slowly.
    QTest::newRow("single operation") << (paced + QStringList{"--reply-delay", "300"}) << 0;
    QTest::newRow("read loop") << paced << 1;
    QTest::newRow("write loop") << paced << 2;
    QTest::newRow("silent reader, long timeout") << QStringList{"--silent"} << 3;
}

void TestClosing::closingEndsTheWait()
{
    QFETCH(QStringList, readerArguments);
    QFETCH(int, wait);

    SimProcess sim(readerArguments);
    FormFixture layout;
    layout.form->show();
    QProcess program;
    QProcessEnvironment env = m_display.environment();
    env.insert(QStringLiteral("MIFARE_RW_COM1"), sim.devicePath());
    // The link's trace tells how each transaction ended, and after how long.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("mifare.link*=true"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(PROGRAM_PATH), {});
    QVERIFY(program.waitForStarted(5000));
    const qint64 pid = program.processId();

    ProgramWindow window(m_display.name, layout);
    QVERIFY(window.find(pid));
    // The link test of the start, answered or not, is over by then.
    QTest::qWait(1500);
    QVERIFY2(!portLocksOf(pid).isEmpty(), "the open port has no lock file");

    // The reader's trace is read only once the program has ended: reading it while the
    // loops keep it busy would hold the test up.
    switch (wait) {
    case 0:
        window.click("Button9");
        QTest::qWait(150);
        break;
    case 1:
        window.click("BtnStartRead");
        QTest::qWait(1000);
        break;
    case 2:
        window.click("BtnStartWrite");
        QTest::qWait(1000);
        break;
    case 3:
        window.type("EdtMS", QStringLiteral("30000"));
        window.click("Button9");
        QTest::qWait(1500);
        break;
    }

    QElapsedTimer clock;
    clock.start();
    QVERIFY(window.close());
    QVERIFY2(program.waitForFinished(5000), "the program is still running after 5 s");
    const qint64 closedAfter = clock.elapsed();
    qInfo("ended %lld ms after the window was asked to close", closedAfter);
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(closedAfter < 1500, qPrintable(QString::number(closedAfter)));

    // It was waiting: its last transaction ended with no reply, when it was closed; a slow
    // reply, the silent reader's 30 s or the next iteration of a loop never came.
    static const QRegularExpression result(QStringLiteral("0x(..): result (\\d+) after (\\d+) ms"));
    const QString trace = QString::fromLocal8Bit(program.readAllStandardError());
    QRegularExpressionMatch lastResult;
    for (const QRegularExpressionMatch &m : result.globalMatch(trace))
        lastResult = m;
    QVERIFY2(lastResult.hasMatch(), qPrintable(trace));
    QCOMPARE(lastResult.captured(2), QStringLiteral("22"));
    const int waitedMs = lastResult.captured(3).toInt();
    if (wait == 0)
        QVERIFY2(lastResult.captured(1) == QStringLiteral("02") && waitedMs < 300,
                 qPrintable(lastResult.captured(0)));
    if (wait == 3)
        QVERIFY2(lastResult.captured(1) == QStringLiteral("02") && waitedMs >= 1000,
                 qPrintable(lastResult.captured(0)));

    // The reader heard the operation's request, or three iterations of the loop at least.
    const QStringList heard = sim.received();
    const QString last = heard.value(heard.size() - 1);
    switch (wait) {
    case 0:
    case 3:
        QVERIFY2(last.startsWith(QStringLiteral("03 02 00")), qPrintable(heard.join(u'|')));
        break;
    case 1:
        QVERIFY2(countOf(heard, QStringLiteral("03 06 01")) >= 3, qPrintable(heard.join(u'|')));
        break;
    case 2:
        QVERIFY2(countOf(heard, QStringLiteral("13 07 01")) >= 3, qPrintable(heard.join(u'|')));
        break;
    }

    // The port is free: no lock file is left, and it opens for someone else at once.
    QCOMPARE(portLocksOf(pid), QStringList());
    QSerialPort port(sim.devicePath());
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    if (wait != 3) {
        port.write(QByteArray::fromHex("03120015"));
        QByteArray reply;
        QVERIFY(waitUntil(
                [&] {
                    port.waitForReadyRead(20);
                    reply += port.readAll();
                    return reply.endsWith(QByteArray::fromHex("021214"));
                },
                5000));
    }
}

QTEST_MAIN(TestClosing)
#include "tst_closing.moc"
