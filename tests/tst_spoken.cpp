// What a screen reader hears of results, heard on the accessibility bus as one hears it: the
// window on a real X display (the offscreen platform has no accessibility bridge), a session
// bus of its own, and atspilistener beside it saying which events would be spoken. CTest runs
// it through onvirtualdisplay --session-bus; anywhere else it says why and skips.

#include "formfixture.h"

#include "main/page_tests.h"
#include "widgets/announcer.h"
#include "widgets/filechooser.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace mifare;

namespace {

struct Spoken
{
    QString role;
    QString text;
    bool operator==(const Spoken &other) const = default;
};

char *toString(const Spoken &spoken)
{
    return QTest::toString(spoken.role + QLatin1Char(' ') + spoken.text);
}

} // namespace

class TestSpoken : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void requestIsSpokenOnce();
    void dumpIsSpokenOnce();
    void loopIsSpokenWhenItStops();

private:
    // Everything the listener heard from now until a mark said after it: the bus keeps the
    // order of one program's events, so nothing said before the mark is still on its way.
    QList<Spoken> spokenUntilMark();
    void readListener();

    QProcess m_listener;
    bool m_ready = false;
    QByteArray m_pending;
    QList<Spoken> m_spoken;
    int m_events = 0;
    // A window of the test's own that says the marks.
    QWidget m_marks;
    Announcer *m_mark = nullptr;
    int m_marksSaid = 0;
};

void TestSpoken::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X display and a session bus of its own: CTest runs it on one");
    m_listener.setProgram(QStringLiteral(ATSPI_LISTENER_PATH));
    m_listener.setProcessChannelMode(QProcess::SeparateChannels);
    connect(&m_listener, &QProcess::readyReadStandardOutput, this, &TestSpoken::readListener);
    m_listener.start();
    QVERIFY2(m_listener.waitForStarted(5000), qPrintable(m_listener.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(m_ready || m_listener.state() != QProcess::Running, 15000);
    if (m_listener.state() != QProcess::Running) {
        const QByteArray why = m_listener.readAllStandardError().trimmed();
        if (m_listener.exitCode() == 77)
            QSKIP(qPrintable(QStringLiteral("no accessibility bus here: ")
                             + QString::fromLocal8Bit(why)));
        QFAIL(qPrintable(QStringLiteral("atspilistener ended: ") + QString::fromLocal8Bit(why)));
    }
    m_mark = new Announcer(&m_marks);
    m_marks.resize(40, 20);
    m_marks.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_marks));
    // Until the first mark is heard the program may not yet know that anyone listens.
    QTRY_VERIFY_WITH_TIMEOUT(
            [this] {
                m_mark->announce(QStringLiteral("mark %1").arg(++m_marksSaid));
                QTest::qWait(100);
                return !m_spoken.isEmpty();
            }(),
            15000);
    spokenUntilMark();
}

void TestSpoken::cleanupTestCase()
{
    if (m_listener.state() == QProcess::NotRunning)
        return;
    m_listener.terminate();
    m_listener.waitForFinished(3000);
}

void TestSpoken::readListener()
{
    m_pending += m_listener.readAllStandardOutput();
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_pending.left(end));
        m_pending.remove(0, end + 1);
        if (line == QLatin1String("ready"))
            m_ready = true;
        else if (line.startsWith(QLatin1String("event ")))
            ++m_events;
        else if (line.startsWith(QLatin1String("spoken ")))
            m_spoken.append(
                    {line.section(QLatin1Char(' '), 1, 1), line.section(QLatin1Char(' '), 2)});
    }
}

QList<Spoken> TestSpoken::spokenUntilMark()
{
    const QString mark = QStringLiteral("mark %1").arg(++m_marksSaid);
    m_mark->announce(mark);
    const auto heard = [&] {
        return std::find_if(m_spoken.cbegin(),
                            m_spoken.cend(),
                            [&](const Spoken &spoken) { return spoken.text == mark; })
               != m_spoken.cend();
    };
    [&] {
        QTRY_VERIFY_WITH_TIMEOUT(heard(), 10000);
    }();
    QList<Spoken> before;
    for (const Spoken &spoken : std::exchange(m_spoken, {})) {
        if (spoken.text == mark)
            break;
        // Marks that went unheard while the program learnt of the listener come late.
        if (!spoken.text.startsWith(QLatin1String("mark ")))
            before.append(spoken);
    }
    return before;
}

void TestSpoken::requestIsSpokenOnce()
{
    FormFixture f;
    f.start();
    spokenUntilMark();
    f.click("Button9"); // 寻卡
    const QList<Spoken> spoken = spokenUntilMark();
    QCOMPARE(f.log(), QStringList{QStringLiteral("寻卡成功！")});
    QCOMPARE(spoken, (QList<Spoken>{{QStringLiteral("notification"), f.log().last()}}));
}

void TestSpoken::dumpIsSpokenOnce()
{
    FormFixture f;
    f.start();
    QTemporaryDir dir;
    filechooser::setHook([&](filechooser::Mode, const QString &, const QString &) {
        return dir.filePath(QStringLiteral("card.mfd"));
    });
    const auto restoreHook = qScopeGuard([] { filechooser::setHook({}); });
    spokenUntilMark();

    // From the data page's menu, as a right click brings it up.
    QWidget *page = f.widget("TabSheet2");
    f.form->PageControl1->setCurrentWidget(page);
    const QPoint at(440, 60);
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, page->mapToGlobal(at));
    QCoreApplication::sendEvent(page, &rightClick);
    QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    auto *dump = menu->findChild<QAction *>(QStringLiteral("ActDumpCard"));
    QVERIFY(dump);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(dump).center());
    QTRY_VERIFY(f.log().contains(QStringLiteral("整卡映像已保存：card.mfd")));

    const QList<Spoken> spoken = spokenUntilMark();
    // A line for every sector went to the log; one was said.
    QVERIFY(f.log().size() > 16);
    QCOMPARE(f.log().last(), QStringLiteral("整卡映像已保存：card.mfd"));
    QCOMPARE(spoken, (QList<Spoken>{{QStringLiteral("notification"), f.log().last()}}));
}

void TestSpoken::loopIsSpokenWhenItStops()
{
    FormFixture f;
    f.start();
    f.form->PageControl1->setCurrentWidget(f.widget("TabSheet8"));
    spokenUntilMark();
    const int eventsBefore = m_events;
    // Stopped after 30 passes, as a user clicks Stop.
    f.pump.beforeProcessing = [&] {
        if (f.log().size() >= 30 && f.widget("BtnStopRead")->isEnabled())
            f.click("BtnStopRead");
    };
    f.click("BtnStartRead");
    f.pump.beforeProcessing = {};

    const QList<Spoken> spoken = spokenUntilMark();
    PageTests *page = f.form->TabSheet8;
    QVERIFY2(page->LbReadSum->text() >= QStringLiteral("已读：0000030"),
             qPrintable(page->LbReadSum->text()));
    // The passes did reach the bus (their labels changed); none of them was spoken, only the
    // stop.
    QVERIFY2(m_events - eventsBefore >= 30, qPrintable(QString::number(m_events - eventsBefore)));
    const QString counts = QStringLiteral("循环读卡已停止：%1，%2，%3，%4")
                                   .arg(page->LbReadSum->text(),
                                        page->LbReadErrSum->text(),
                                        page->LbQuerySum->text(),
                                        page->LbTimeSum->text());
    QCOMPARE(spoken, (QList<Spoken>{{QStringLiteral("notification"), counts}}));
}

QTEST_MAIN(TestSpoken)
#include "tst_spoken.moc"
