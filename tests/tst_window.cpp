#include "formfixture.h"

#include "main/page_about.h"
#include "main/page_options.h"
#include "widgets/filechooser.h"
#include "widgets/hyperlink.h"
#include "widgets/interfacefont.h"
#include "widgets/noticebox.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusTipEvent>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>

using namespace mifare;

// Space left between a caption and the next control, in pixels.
constexpr int MinCaptionGap = 2;

// What a screen reader says a control is called: its accessible name, or for a combo box the
// label linked to it. Here Qt names a combo box after its current item and leaves its label to
// the labelled-by relation, which a screen reader speaks before the value.
QString spokenName(QAccessibleInterface *control)
{
    if (control->role() != QAccessible::ComboBox)
        return control->text(QAccessible::Name);
    for (const auto &[label, relation] : control->relations(QAccessible::Label)) {
        if (label->role() == QAccessible::StaticText)
            return label->text(QAccessible::Name);
    }
    return QString();
}

// Everything a screen reader finds on the window as it stands: what is not shown is left
// out, and so is the list of a combo box, which shows only while it is open.
void collectShown(QAccessibleInterface *node, QList<QAccessibleInterface *> &shown)
{
    if (!node || node->state().invisible)
        return;
    shown.append(node);
    if (node->role() == QAccessible::ComboBox)
        return;
    for (int i = 0; i < node->childCount(); ++i)
        collectShown(node->child(i), shown);
}

QString describeControl(QAccessibleInterface *control)
{
    const QObject *object = control->object();
    return QStringLiteral("%1 (%2)").arg(object ? object->objectName() : QStringLiteral("-"),
                                         control->text(QAccessible::Name));
}

// Catches what the link labels ask the platform to open.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.append(url); }
};

// Counts the paint events of the widget it watches.
class PaintCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void titlesAndSize();
    void pagesInOrder();
    void aboutPage();
    void linksOpenTheirAddresses();
    void sectorSelectorsAreIndependent_data();
    void sectorSelectorsAreIndependent();
    void sectorButtonsShowWhole_data();
    void sectorButtonsShowWhole();
    void downloadCaptionsShowWhole();
    void everyControlHasTheOneFace();
    void clearingTheLog();
    void copyingAndSavingTheLog();
    void logKeepsUpWithALoop();
    void logRepaintsAtMostFiveTimesASecond();
    void logKeepsTheLatestLines();
    void hintShowsItsLongPart_data();
    void hintShowsItsLongPart();
    void statusPanels();
    void optionsChangeOnlyTheirField();
    void requestModeReachesTheNextRequest();
    void portThatCannotOpen();
    void portBoxSaysWhy_data();
    void portBoxSaysWhy();
    void panelFollowsTheDevice();
    void selectingTheSelectedPortRunsNothing();
    void operationGuardHoldsWhileWaiting();
    void keyboardFocusStaysOnTheButton();
    void numberEditsPullIntoRange_data();
    void numberEditsPullIntoRange();
    void portButtonsNameTheirDevice();
    void closeEndsTheWaitingOperation();
    void noticeIsAModalInformationBox();
    void everyControlSpeaks();
    void tabBarShowsItsFocus();
};

void TestWindow::titlesAndSize()
{
    FormFixture f;
    QCOMPARE(f.form->windowTitle(), QStringLiteral("Mifare读写器"));
    QCOMPARE(f.form->windowIconText(), QStringLiteral("Mifare 读写器"));
    QCOMPARE(f.form->size(), QSize(492, 366));
    QCOMPARE(f.form->minimumSize(), f.form->maximumSize());
    QVERIFY(!(f.form->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(f.form->windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(f.form->PageControl1->height(), 236);
    // The eight tabs fit in one row.
    QVERIFY(f.form->PageControl1->tabBar()->sizeHint().width() <= 492);
}

void TestWindow::pagesInOrder()
{
    FormFixture f;
    const QStringList captions = {"基本操作",
                                  "数据读写",
                                  "块值操作",
                                  "下载密码",
                                  "修改卡密码",
                                  "其它操作",
                                  "选项",
                                  "关于"};
    const QStringList names = {"TabSheet1",
                               "TabSheet2",
                               "TabSheet3",
                               "TabSheet4",
                               "TabSheet5",
                               "TabSheet8",
                               "TabSheet6",
                               "TabSheet7"};
    const QStringList bevels
            = {"Bevel1", "Bevel2", "Bevel7", "Bevel3", "Bevel4", "Bevel8", "Bevel6", "Bevel5"};
    QTabWidget *pages = f.form->PageControl1;
    QCOMPARE(pages->count(), 8);
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(pages->tabText(i), captions.at(i));
        QCOMPARE(pages->widget(i)->objectName(), names.at(i));
        QVERIFY2(pages->widget(i)->findChild<QFrame *>(bevels.at(i)), qPrintable(bevels.at(i)));
    }
    f.start();
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("TabSheet7"));
}

void TestWindow::aboutPage()
{
    FormFixture f;
    QCOMPARE(f.text("Label20"), QStringLiteral("Mifare 读写器程序"));
    // The version the build gives: 1.2.
    QCOMPARE(f.text("Label21"), QStringLiteral("V" MIFARE_RW_VERSION));
    QCOMPARE(f.text("Label22"), QStringLiteral("程序开发：TALMIRA"));
    QVERIFY(f.find<QLabel>("Label20")->font().bold());
    QCOMPARE(f.find<QLabel>("Label20")->pos(), QPoint(168, 48));
    QCOMPARE(f.find<QLabel>("Label22")->pos(), QPoint(176, 136));
    auto *link2 = f.find<THyperLink>("HyperLink2");
    QVERIFY(link2->text().startsWith(QStringLiteral("E-mail: ")));
    QCOMPARE(link2->URL, QStringLiteral("mailto:") + link2->text().mid(8));
    QCOMPARE(f.find<THyperLink>("HyperLink1")->cursor().shape(), Qt::PointingHandCursor);
    // Every text shows whole.
    for (const char *name : {"Label20", "Label21", "Label22", "HyperLink1", "HyperLink2"}) {
        auto *label = f.find<QLabel>(name);
        QVERIFY2(label->width() >= label->sizeHint().width(), name);
    }
}

void TestWindow::linksOpenTheirAddresses()
{
    FormFixture f;
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");
    f.start();
    f.click("HyperLink1");
    f.click("HyperLink2");
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));

    QCOMPARE(catcher.opened.size(), 2);
    QCOMPARE(catcher.opened.at(0).toString(), f.find<THyperLink>("HyperLink1")->URL);
    QCOMPARE(catcher.opened.at(1).scheme(), QStringLiteral("mailto"));

    // An empty address opens nothing.
    f.find<THyperLink>("HyperLink1")->URL.clear();
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    f.click("HyperLink1");
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QCOMPARE(catcher.opened.size(), 2);
}

void TestWindow::sectorSelectorsAreIndependent_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("sector");
    QTest::newRow("data page, sector 12") << "Rd12"
                                          << "GbSec1" << 12;
    QTest::newRow("value page, sector 15") << "RadioButton13"
                                           << "GbSec2" << 15;
    QTest::newRow("value page, sector 4") << "RadioButton8"
                                          << "GbSec2" << 4;
    QTest::newRow("key page, sector 11") << "RadioButton24"
                                         << "GbSec3" << 11;
    QTest::newRow("key page, sector 0 again") << "RbCardSecor"
                                              << "GbSec3" << 0;
}

void TestWindow::sectorSelectorsAreIndependent()
{
    QFETCH(QString, button);
    QFETCH(QString, group);
    QFETCH(int, sector);
    FormFixture f;
    f.start();
    // Move every selector off sector 0 first, so that "sector 0 again" shows a change.
    f.click("Rd1");
    f.click("RadioButton2");
    f.click("RadioButton17");
    const QStringList groups = {"GbSec1", "GbSec2", "GbSec3"};
    f.click(qPrintable(button));
    for (const QString &name : groups) {
        auto *box = f.find<QGroupBox>(qPrintable(name));
        const int expected = name == group ? sector : 1;
        QCOMPARE(box->property("Tag").toInt(), expected);
        QCOMPARE(box->title(), QStringLiteral("扇区%1").arg(expected));
    }
    QVERIFY(f.find<QRadioButton>(qPrintable(button))->isChecked());
    QVERIFY(f.sent().isEmpty());
}

void TestWindow::sectorButtonsShowWhole_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("group");
    QTest::newRow("数据读写") << "TabSheet2"
                              << "GbSec1";
    QTest::newRow("块值操作") << "TabSheet3"
                              << "GbSec2";
    QTest::newRow("修改卡密码") << "TabSheet5"
                                << "GbSec3";
}

void TestWindow::sectorButtonsShowWhole()
{
    QFETCH(QString, page);
    QFETCH(QString, group);
    FormFixture f;
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    f.form->PageControl1->setCurrentWidget(f.widget(qPrintable(page)));
    QWidget *sheet = f.widget(qPrintable(page));
    const QWidget *box = f.widget(qPrintable(group));

    QList<QRadioButton *> buttons(16, nullptr);
    for (QRadioButton *button : sheet->findChildren<QRadioButton *>()) {
        const int sector = button->property("Tag").toInt();
        QCOMPARE(button->text(), QStringLiteral("扇区%1").arg(sector));
        buttons[sector] = button;
    }
    QVERIFY(!buttons.contains(nullptr));
    QVERIFY(buttons.first()->isChecked());
    for (int s = 0; s < 16; ++s) {
        QRadioButton *button = buttons.at(s);
        QVERIFY(button->isVisible());
        // Above the group box it names, inside the page.
        QVERIFY(sheet->rect().contains(button->geometry()));
        QVERIFY(button->geometry().bottom() < box->y());
        // Four rows of four, ascending left to right and row by row.
        if (s % 4) {
            QCOMPARE(button->y(), buttons.at(s - 1)->y());
            QVERIFY(button->x() > buttons.at(s - 1)->x());
        } else if (s) {
            QCOMPARE(button->x(), buttons.at(s - 4)->x());
            QVERIFY(button->y() > buttons.at(s - 4)->y());
        }
        // The caption shows whole, and ends before the next button begins.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect contents = button->style()->subElementRect(QStyle::SE_RadioButtonContents,
                                                               &option,
                                                               button);
        const int captionEnd = contents.left()
                               + button->fontMetrics().horizontalAdvance(button->text());
        QVERIFY2(captionEnd <= contents.right() + 1, qPrintable(button->text()));
        if (s % 4 != 3) {
            // A clear gap before the circle of the next button.
            const QRadioButton *next = buttons.at(s + 1);
            QStyleOptionButton nextOption;
            nextOption.initFrom(next);
            const int circle = next->x()
                               + next->style()
                                         ->subElementRect(QStyle::SE_RadioButtonIndicator,
                                                          &nextOption,
                                                          next)
                                         .left();
            QVERIFY2(button->x() + captionEnd + MinCaptionGap <= circle,
                     qPrintable(QStringLiteral("%1 ends at %2, the next circle begins at %3")
                                        .arg(button->text())
                                        .arg(button->x() + captionEnd)
                                        .arg(circle)));
        }
    }
}

void TestWindow::downloadCaptionsShowWhole()
{
    FormFixture f;
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    for (int s = 0; s < 16; ++s) {
        const auto *tick = f.find<QCheckBox>(qPrintable(QStringLiteral("Ck%1").arg(s)));
        const QWidget *edit = f.widget(qPrintable(QStringLiteral("EdtKey%1").arg(s)));
        QStyleOptionButton option;
        option.initFrom(tick);
        option.text = tick->text();
        const QRect contents = tick->style()->subElementRect(QStyle::SE_CheckBoxContents,
                                                             &option,
                                                             tick);
        const int captionEnd = tick->x() + contents.left()
                               + tick->fontMetrics().horizontalAdvance(tick->text());
        QVERIFY2(captionEnd <= tick->geometry().right() + 1, qPrintable(tick->text()));
        QVERIFY2(captionEnd + MinCaptionGap <= edit->x(), qPrintable(tick->text()));
    }
}

void TestWindow::everyControlHasTheOneFace()
{
    FormFixture f;
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    const QFontInfo face(interfaceFont());
    // The About page's title is larger and bold, and its links are in a face of their own.
    const QStringList others = {"Label20", "HyperLink1", "HyperLink2"};
    int controls = 0;
    for (const QWidget *control : f.form->findChildren<QWidget *>()) {
        if (others.contains(control->objectName()))
            continue;
        const QFontInfo used(control->font());
        const QString name = control->objectName() + QLatin1Char(' ')
                             + QLatin1String(control->metaObject()->className());
        QVERIFY2(used.family() == face.family(),
                 qPrintable(name + QLatin1Char(' ') + used.family()));
        QVERIFY2(used.pixelSize() == 12, qPrintable(name));
#ifndef Q_OS_WIN
        QVERIFY2(control->font().hintingPreference() == QFont::PreferNoHinting, qPrintable(name));
#endif
        ++controls;
    }
    QVERIFY(controls > 100);
    const QFontInfo title(f.find<QLabel>("Label20")->font());
    QCOMPARE(title.family(), face.family());
    QCOMPARE(title.pixelSize(), 16);
}

void TestWindow::clearingTheLog()
{
    FormFixture f;
    f.start();
    f.form->appendLog(QStringLiteral("寻卡成功！"));
    f.form->appendLog(QStringLiteral("寻卡失败！"));
    QCOMPARE(f.log().size(), 2);

    // A right click on the log brings up its menu; "清除(&C)" empties the log.
    QWidget *viewport = f.form->MmoMsg->viewport();
    const QPoint at(40, 10);
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport, &rightClick);
    QMenu *menu = f.form->PopupMenu1;
    QTRY_VERIFY(menu->isVisible());
    QStringList captions;
    for (const QAction *action : menu->actions())
        captions << action->text();
    QCOMPARE(captions, (QStringList{"清除(&C)", "复制", "保存…"}));
    QAction *clear = menu->actions().first();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(clear).center());
    QTRY_VERIFY(!menu->isVisible());
    QVERIFY(f.log().isEmpty());

    // The log goes on after it was cleared.
    f.form->appendLog(QStringLiteral("防冲突成功！"));
    QCOMPARE(f.log(), QStringList{QStringLiteral("防冲突成功！")});

    // Ctrl+Del with the focus in the log does the same.
    f.form->MmoMsg->setFocus();
    QTest::keyClick(f.form->MmoMsg, Qt::Key_Delete, Qt::ControlModifier);
    QVERIFY(f.log().isEmpty());
}

void TestWindow::copyingAndSavingTheLog()
{
    FormFixture f;
    f.start();
    const QStringList lines = {"寻卡成功！", "校验扇区1密码成功！", "读数据块5成功！"};
    for (const QString &line : lines)
        f.form->appendLog(line);
    QAction *copy = f.form->findChild<QAction *>(QStringLiteral("ActCopyLog"));
    QAction *save = f.form->findChild<QAction *>(QStringLiteral("ActSaveLog"));
    QVERIFY(copy && save);

    // Nothing selected: everything is copied.
    QGuiApplication::clipboard()->clear();
    copy->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(),
             lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    // A selection across two lines: just that, with its line break.
    QTextCursor cursor(f.form->MmoMsg->document()->findBlockByNumber(0));
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 2);
    cursor.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    f.form->MmoMsg->setTextCursor(cursor);
    copy->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("成功！\n校验扇区1密码成功！"));

    // Saved as UTF-8, exactly the lines of the log; a cancelled dialog writes nothing.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("记录.txt"));
    QString answer;
    filechooser::setHook([&](filechooser::Mode mode, const QString &, const QString &) {
        return mode == filechooser::Mode::Save ? answer : QString();
    });
    save->trigger();
    QVERIFY(!QFile::exists(path));
    answer = path;
    save->trigger();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    QVERIFY(f.notices.isEmpty());
    // A name without a suffix is a text file.
    answer = dir.filePath(QStringLiteral("log1"));
    save->trigger();
    QVERIFY(!QFile::exists(answer));
    QFile named(answer + QStringLiteral(".txt"));
    QVERIFY(named.open(QIODevice::ReadOnly));
    QCOMPARE(named.readAll(), (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    // A place that cannot be written says so.
    answer = dir.filePath(QStringLiteral("no/such/folder/log.txt"));
    save->trigger();
    QCOMPARE(f.notices, QStringList{QStringLiteral("不能保存文件！\n文件或文件夹不存在")});
    // The disk fills halfway through (a file size limit stands in for it): said so, and the
    // file that was there stays as it was.
    file.close();
    answer = path;
    rlimit before{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    limited.rlim_cur = 16;
    const auto signalBefore = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    save->trigger();
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, signalBefore);
    QCOMPARE(f.notices.size(), 2);
    QCOMPARE(f.notices.last(), QStringLiteral("不能保存文件！\n文件太大"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    filechooser::setHook({});
}

void TestWindow::logKeepsUpWithALoop()
{
    FormFixture f;
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    // Lines as fast as a loop adds them: each is in the log at once, and the log shows the
    // last one shortly after, however many came.
    for (int i = 0; i < 50; ++i)
        f.form->appendLog(QStringLiteral("寻卡成功！%1").arg(i));
    QCOMPARE(f.log().size(), 50);
    QCOMPARE(f.log().last(), QStringLiteral("寻卡成功！49"));
    QTRY_VERIFY_WITH_TIMEOUT(f.form->MmoMsg->updatesEnabled(), 1000);
    // Scrolled to the end, the last line at the bottom of the view.
    QScrollBar *bar = f.form->MmoMsg->verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
    const QPoint bottom(4, f.form->MmoMsg->viewport()->height() - 4);
    QCOMPARE(f.form->MmoMsg->cursorForPosition(bottom).block().text(),
             QStringLiteral("寻卡成功！49"));
}

void TestWindow::logRepaintsAtMostFiveTimesASecond()
{
    FormFixture f;
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    PaintCounter paints;
    f.form->MmoMsg->viewport()->installEventFilter(&paints);
    // A line every 10 ms, with the events handled in between, as a loop adds them.
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 40; ++i) {
        f.form->appendLog(QStringLiteral("寻卡成功！%1").arg(i));
        QTest::qWait(10);
    }
    const qint64 elapsed = clock.elapsed();
    QTRY_VERIFY_WITH_TIMEOUT(f.form->MmoMsg->updatesEnabled(), 1000);
    QTest::qWait(50);
    // Once every 200 ms, and once more for the last lines.
    QVERIFY2(paints.count >= 1 && paints.count <= elapsed / 200 + 2,
             qPrintable(QStringLiteral("%1 paints in %2 ms").arg(paints.count).arg(elapsed)));
}

void TestWindow::logKeepsTheLatestLines()
{
    FormFixture f;
    for (int i = 0; i < 10005; ++i)
        f.form->appendLog(QString::number(i));
    const QStringList log = f.log();
    QCOMPARE(log.size(), 10000);
    QCOMPARE(log.first(), QStringLiteral("5"));
    QCOMPARE(log.last(), QStringLiteral("10004"));
}

void TestWindow::hintShowsItsLongPart_data()
{
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("shown");
    QTest::newRow("short|long") << "short|long"
                                << "long";
    QTest::newRow("no bar") << "whole hint"
                            << "whole hint";
    QTest::newRow("two bars") << "a|b|c"
                              << "b|c";
    QTest::newRow("empty") << ""
                           << "";
}

void TestWindow::hintShowsItsLongPart()
{
    QFETCH(QString, hint);
    QFETCH(QString, shown);
    FormFixture f;
    QStatusTipEvent tip(hint);
    QCoreApplication::sendEvent(f.form.get(), &tip);
    QCOMPARE(f.form->statusPanelText(0), shown);
}

void TestWindow::statusPanels()
{
    FormFixture f;
    QCOMPARE(f.form->statusPanelText(0), QString());
    QCOMPARE(f.form->statusPanelText(1), QStringLiteral("未连接"));
    QCOMPARE(f.form->statusPanelText(2), QString());
    f.start();
    QCOMPARE(f.form->statusPanelText(1), QStringLiteral("已连接"));
    QCOMPARE(f.form->statusPanelText(2), QString());
}

void TestWindow::optionsChangeOnlyTheirField()
{
    FormFixture f;
    f.start();
    ReaderLink &link = f.form->link();
    QCOMPARE(link.FBeepEnabled, true);
    QCOMPARE(link.FRequestMode, quint8(0));
    QCOMPARE(link.FTimeoutMs, 500);
    QCOMPARE(f.text("ChkBeep"), QStringLiteral("操作完成时读写器响声提示"));

    f.click("ChkBeep");
    QCOMPARE(link.FBeepEnabled, false);
    auto *spin = f.find<QSpinBox>("EdtMS");
    QCOMPARE(spin->minimum(), 100);
    QCOMPARE(spin->maximum(), 30000);
    spin->setValue(30000);
    QCOMPARE(link.FTimeoutMs, 30000);
    // Typed digit by digit, the timeout follows every value on the way.
    spin->selectAll();
    QTest::keyClicks(spin, QStringLiteral("250"));
    QCOMPARE(link.FTimeoutMs, 250);
    // An emptied edit counts as the smallest timeout once it loses the focus.
    spin->setFocus();
    spin->selectAll();
    QTest::keyClick(spin, Qt::Key_Backspace);
    spin->clearFocus();
    f.widget("ChkBeep")->setFocus();
    QCOMPARE(link.FTimeoutMs, 100);
    f.click("RgQueryTypeItem1");
    QCOMPARE(link.FRequestMode, quint8(1));
    f.click("RgQueryTypeItem0");
    QCOMPARE(link.FRequestMode, quint8(0));
    QVERIFY(f.sent().isEmpty());
}

void TestWindow::requestModeReachesTheNextRequest()
{
    FormFixture f;
    f.start();
    f.click("RgQueryTypeItem1");
    f.click("ChkBeep");
    f.click("Button9");
    QCOMPARE(f.sent(), QStringList{QStringLiteral("03 02 01 06")});
}

void TestWindow::portThatCannotOpen()
{
    FormFixture f;
    f.port.available.clear();
    f.port.openFailure = {.device = QStringLiteral("/dev/ttyS0"),
                          .reason = QStringLiteral("Permission denied"),
                          .permissionDenied = true};
    f.form->show();
    QTRY_VERIFY(f.form->started());
    QCOMPARE(f.notices, QStringList{QStringLiteral("不能打开端口！")});
    QCOMPARE(f.form->statusPanelText(1), QStringLiteral("未连接"));
    // Why, in the first panel, with the way out of a denied permission: the start of it, and
    // the whole under the mouse and to a screen reader.
    const QString why = QStringLiteral("/dev/ttyS0：没有权限，请将用户加入 dialout 组");
    const QString shown = f.form->statusPanelText(0);
    QVERIFY2(shown.endsWith(QChar(0x2026)) && why.startsWith(shown.chopped(1)), qPrintable(shown));
    QCOMPARE(f.widget("StatusPanel0")->toolTip(), why);
    QCOMPARE(QAccessible::queryAccessibleInterface(f.widget("StatusPanel0"))->text(QAccessible::Name),
             why);
    QVERIFY(f.port.written.isEmpty());

    // Another port, then COM1 again: both are tried afresh.
    f.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    f.port.available = {QStringLiteral("COM1")};
    f.port.openFailure = {.device = QStringLiteral("/dev/ttyS1"),
                          .reason = QStringLiteral("Device or resource busy"),
                          .inUse = true};
    f.click("RgPortItem1");
    QCOMPARE(f.form->statusPanelText(0), QStringLiteral("/dev/ttyS1：端口已被占用"));
    // The mouse passing over a control with a hint does not wipe the reason out.
    QWidget *com3 = f.widget("RgPortItem2");
    QStatusTipEvent enter(com3->statusTip());
    QCoreApplication::sendEvent(com3, &enter);
    QCOMPARE(f.form->statusPanelText(0), QStringLiteral("COM3：/dev/ttyS2"));
    QStatusTipEvent leave{QString()};
    QCoreApplication::sendEvent(com3, &leave);
    QCOMPARE(f.form->statusPanelText(0), QStringLiteral("/dev/ttyS1：端口已被占用"));
    f.click("RgPortItem0");
    QCOMPARE(f.port.openAttempts,
             (QStringList{QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM1")}));
    QCOMPARE(f.notices.size(), 2);
    QCOMPARE(f.form->statusPanelText(1), QStringLiteral("已连接"));
    QCOMPARE(f.form->statusPanelText(0), QString());
    QCOMPARE(f.sent(), (QStringList{QStringLiteral("03 12 00 15"), QStringLiteral("02 13 15")}));

    // A port that fails after a good connection: the old one is closed, so the reader is no
    // longer connected, and operations fail without sending.
    f.click("RgPortItem3");
    QCOMPARE(f.notices.size(), 3);
    QCOMPARE(f.form->statusPanelText(1), QStringLiteral("未连接"));
    QVERIFY(!f.port.isOpen());
    f.forget();
    f.click("Button9");
    QVERIFY(f.sent().isEmpty());
    QCOMPARE(f.log(), QStringList{QStringLiteral("寻卡失败！")});
}

void TestWindow::portBoxSaysWhy_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("notFound");
    QTest::addColumn<qint64>("holder");
    QTest::addColumn<bool>("permissionDenied");
    QTest::addColumn<QString>("why");
    QTest::newRow("missing device") << "/dev/ttyS1" << true << qint64(0) << false
                                    << QStringLiteral("/dev/ttyS1：设备不存在");
    QTest::newRow("busy port") << "/dev/ttyUSB0" << false << qint64(4321) << false
                               << QStringLiteral("/dev/ttyUSB0：端口已被占用（进程 4321）");
    QTest::newRow("permission error")
            << "/dev/ttyS0" << false << qint64(0) << true
            << QStringLiteral("/dev/ttyS0：没有权限，请将用户加入 dialout 组");
}

void TestWindow::portBoxSaysWhy()
{
    QFETCH(QString, device);
    QFETCH(bool, notFound);
    QFETCH(qint64, holder);
    QFETCH(bool, permissionDenied);
    QFETCH(QString, why);
    FormFixture f;
    f.port.available.clear();
    f.port.openFailure = {.device = device,
                          .reason = QStringLiteral("from the system"),
                          .permissionDenied = permissionDenied,
                          .inUse = holder != 0,
                          .holderPid = holder,
                          .notFound = notFound};
    f.form->show();
    QTRY_VERIFY(f.form->started());
    // The box's own words as they are, the cause beneath them.
    QCOMPARE(f.notices, QStringList{QStringLiteral("不能打开端口！")});
    QCOMPARE(f.noticeDetails, QStringList{why});
    QCOMPARE(f.widget("StatusPanel0")->toolTip(), why);
}

void TestWindow::panelFollowsTheDevice()
{
    FormFixture f;
    f.start();
    QCOMPARE(f.form->statusPanelText(1), QStringLiteral("已连接"));

    f.port.vanish();
    QCOMPARE(f.form->statusPanelText(1), QStringLiteral("未连接"));
    f.pump.idle(3000);
    QVERIFY(f.sent().isEmpty());

    // Back on the same port: no click, the link test runs as on a new choice of port.
    f.port.available.insert(QStringLiteral("COM1"));
    f.pump.idle(1000);
    QCOMPARE(f.sent(), (QStringList{QStringLiteral("03 12 00 15"), QStringLiteral("02 13 15")}));
    QCOMPARE(f.form->statusPanelText(1), QStringLiteral("已连接"));
    QVERIFY(f.notices.isEmpty());
    QVERIFY(f.log().isEmpty());
    QVERIFY(f.widget("Button9")->isEnabled());

    // A reader that does not answer on the port that came back leaves it "未连接".
    f.forget();
    f.port.vanish();
    f.port.available.insert(QStringLiteral("COM1"));
    f.port.silent = true;
    f.pump.idle(1000);
    QCOMPARE(f.sent(), QStringList{QStringLiteral("03 12 00 15")});
    QCOMPARE(f.form->statusPanelText(1), QStringLiteral("未连接"));
}

void TestWindow::selectingTheSelectedPortRunsNothing()
{
    FormFixture f;
    f.start();
    f.click("RgPortItem0");
    QVERIFY(f.sent().isEmpty());
    QCOMPARE(f.port.openAttempts, QStringList{QStringLiteral("COM1")});
}

void TestWindow::operationGuardHoldsWhileWaiting()
{
    FormFixture f;
    f.start();
    f.port.silent = true;
    bool checked = false;
    f.pump.beforeProcessing = [&] {
        if (checked)
            return;
        checked = true;
        // Commands and the port choice cannot start another exchange ...
        QVERIFY(!f.widget("Button10")->isEnabled());
        QVERIFY(!f.widget("RgPort")->isEnabled());
        QTest::mouseClick(f.widget("Button10"), Qt::LeftButton);
        // ... while the options, the selectors, the tabs and the log stay usable.
        QVERIFY(f.widget("ChkBeep")->isEnabled());
        QVERIFY(f.widget("EdtMS")->isEnabled());
        QVERIFY(f.widget("Rd5")->isEnabled());
        QVERIFY(f.form->PageControl1->isEnabled());
        QVERIFY(f.form->MmoMsg->isEnabled());
    };
    f.click("Button9");
    QVERIFY(checked);
    QCOMPARE(f.sent(), QStringList{QStringLiteral("03 02 00 05")});
    QCOMPARE(f.log(), QStringList{QStringLiteral("寻卡失败！")});
    QVERIFY(f.widget("Button10")->isEnabled());
    QVERIFY(f.widget("RgPort")->isEnabled());
}

void TestWindow::keyboardFocusStaysOnTheButton()
{
    FormFixture f;
    f.start();
    f.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    QWidget *request = f.widget("Button9");
    // A click, then Space, Return and Enter: the button is disabled while the reader is
    // asked and has the focus back afterwards, so the next key press asks again.
    f.click(request);
    QVERIFY(request->hasFocus());
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(QApplication::focusWidget(), key);
        QVERIFY(request->hasFocus());
    }
    const QStringList requests = f.sent().filter(QRegularExpression(QStringLiteral("^03 02 ")));
    QCOMPARE(requests.size(), 4);
    QCOMPARE(f.log(), QStringList(4, QStringLiteral("寻卡成功！")));

    // On the rows, disabling the button moves the focus into the next row's edit; it comes
    // back to the button.
    QWidget *readRow0 = f.widget("Button1");
    f.click(readRow0);
    QCOMPARE(f.log().last(), QStringLiteral("读数据块0成功！"));
    QCOMPARE(QApplication::focusWidget(), readRow0);
    QTest::keyClick(readRow0, Qt::Key_Return);
    QCOMPARE(f.log().size(), 10);
    QCOMPARE(QApplication::focusWidget(), readRow0);

    // Where the user put the focus while the reader was busy, it stays.
    f.port.silent = true;
    QWidget *tabs = f.form->PageControl1->tabBar();
    QWidget *displaced = nullptr;
    f.pump.beforeProcessing = [&] {
        if (!displaced) {
            displaced = QApplication::focusWidget();
            QVERIFY(displaced != tabs);
            tabs->setFocus(Qt::MouseFocusReason);
        }
    };
    f.click(request);
    f.pump.beforeProcessing = nullptr;
    QCOMPARE(QApplication::focusWidget(), tabs);
}

void TestWindow::numberEditsPullIntoRange_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("value");
    QTest::newRow("above the last block") << "EdtBlock"
                                          << "64" << 63;
    QTest::newRow("far above") << "EdtBlock"
                               << "999" << 63;
    QTest::newRow("below the first") << "EdtBlock"
                                     << "0" << 1;
    QTest::newRow("in range") << "EdtBlock"
                              << "17" << 17;
    QTest::newRow("emptied") << "EdtBlock"
                             << "" << 1;
    QTest::newRow("no number") << "EdtBlock"
                               << "x" << 1;
    QTest::newRow("timeout above") << "EdtMS"
                                   << "40000" << 30000;
    QTest::newRow("timeout below") << "EdtMS"
                                   << "5" << 100;
}

void TestWindow::numberEditsPullIntoRange()
{
    QFETCH(QString, edit);
    QFETCH(QString, typed);
    QFETCH(int, value);
    FormFixture f;
    f.start();
    f.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    auto *spin = f.find<QSpinBox>(qPrintable(edit));
    f.form->PageControl1->setCurrentWidget(spin->parentWidget());
    spin->setFocus(Qt::TabFocusReason);
    QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(spin, Qt::Key_Backspace);
    QTest::keyClicks(spin, typed);
    // Every key counts while typing, whatever the range says.
    if (!typed.isEmpty() && typed.at(0).isDigit())
        QCOMPARE(spin->text(), typed);
    // Leaving the edit pulls the number into range.
    f.form->MmoMsg->setFocus(Qt::TabFocusReason);
    QCOMPARE(spin->value(), value);
    QCOMPARE(spin->text(), QString::number(value));
}

void TestWindow::portButtonsNameTheirDevice()
{
    qputenv("MIFARE_RW_COM1", "/dev/ttyUSB0");
    FormFixture f;
    qunsetenv("MIFARE_RW_COM1");
    f.start();
    const QStringList hints = {"COM1：/dev/ttyUSB0",
                               "COM2：/dev/ttyS1",
                               "COM3：/dev/ttyS2",
                               "COM4：/dev/ttyS3"};
    for (int i = 0; i < 4; ++i) {
        QWidget *item = f.widget(qPrintable(QStringLiteral("RgPortItem%1").arg(i)));
        QCOMPARE(item->statusTip(), hints.at(i));
        QCOMPARE(item->toolTip(), hints.at(i));
        QCOMPARE(item->accessibleDescription(), hints.at(i));
        // The hint reaches the status bar.
        QStatusTipEvent tip(item->statusTip());
        QCoreApplication::sendEvent(item, &tip);
        QCOMPARE(f.form->statusPanelText(0), hints.at(i));
    }
}

void TestWindow::closeEndsTheWaitingOperation()
{
    FormFixture f;
    f.start();
    f.find<QSpinBox>("EdtMS")->setValue(30000);
    f.port.silent = true;
    int requested = 0;
    QObject::connect(f.form.get(), &TMainForm::closeRequested, [&] { ++requested; });
    bool closed = false;
    const int passes = f.pump.passes;
    f.pump.beforeProcessing = [&] {
        if (!closed && f.pump.passes == passes + 3) {
            closed = true;
            QVERIFY(!f.form->close());
            QVERIFY(f.form->isVisible());
        }
    };
    const qint64 start = f.pump.nowUs;
    f.click("Button9");
    // The wait ended in the pass that saw the close, not when 30 s had passed.
    QCOMPARE(f.pump.nowUs - start, 2 * 50 * 1000);
    QCOMPARE(requested, 1);
    QCOMPARE(f.log(), QStringList{QStringLiteral("寻卡失败！")});
    QCOMPARE(f.sent(), QStringList{QStringLiteral("03 02 00 05")});
    QTRY_VERIFY(!f.form->isVisible());
    QVERIFY(!f.port.isOpen());
}

void TestWindow::noticeIsAModalInformationBox()
{
    FormFixture f;
    noticebox::setHook({});
    QString caption;
    QString text;
    QString informative;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QList<QAbstractButton *> buttons;
    bool modal = false;
    const auto readBox = [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        caption = box->windowTitle();
        text = box->text();
        informative = box->informativeText();
        icon = box->icon();
        buttons = box->buttons();
        modal = box->isModal();
        box->button(QMessageBox::Ok)->click();
    };
    QTimer::singleShot(0, readBox);
    f.form->notice(QStringLiteral("不能打开端口！"));
    QCOMPARE(caption, QStringLiteral("提示"));
    QCOMPARE(text, QStringLiteral("不能打开端口！"));
    QCOMPARE(informative, QString());
    QCOMPARE(icon, QMessageBox::Information);
    QCOMPARE(buttons.size(), 1);
    QVERIFY(modal);

    // A cause stands below the text, in the same box.
    QTimer::singleShot(0, readBox);
    noticebox::show(f.form.get(),
                    QStringLiteral("不能打开端口！"),
                    QStringLiteral("/dev/ttyS0：设备不存在"));
    QCOMPARE(caption, QStringLiteral("提示"));
    QCOMPARE(text, QStringLiteral("不能打开端口！"));
    QCOMPARE(informative, QStringLiteral("/dev/ttyS0：设备不存在"));
    QCOMPARE(icon, QMessageBox::Information);
    QCOMPARE(buttons.size(), 1);
}

void TestWindow::everyControlSpeaks()
{
    FormFixture f;
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    QTabWidget *pages = f.form->PageControl1;
    QCOMPARE(pages->count(), 8);
    for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        QList<QAccessibleInterface *> shown;
        collectShown(QAccessible::queryAccessibleInterface(f.form.get()), shown);
        QVERIFY(shown.contains(QAccessible::queryAccessibleInterface(pages->widget(page))));
        // A control is told apart from the others by what a screen reader says of it.
        QHash<QString, QString> said;
        for (QAccessibleInterface *control : std::as_const(shown)) {
            // The row of tabs goes by its current tab; the tabs themselves are checked. A
            // widget that hands its focus on is not the control that gets it.
            const auto *widget = qobject_cast<const QWidget *>(control->object());
            if (!control->state().focusable || control->role() == QAccessible::PageTabList
                || (widget && widget->focusProxy())) {
                continue;
            }
            const QString where = pages->tabText(page) + QStringLiteral(": ")
                                  + describeControl(control);
            const QString name = spokenName(control);
            QVERIFY2(!name.isEmpty(), qPrintable(where + QStringLiteral(" has no name")));
            const QString speech = name + QStringLiteral(" / ")
                                   + control->text(QAccessible::Description);
            QVERIFY2(!said.contains(speech),
                     qPrintable(QStringLiteral("%1 and %2 both say %3")
                                        .arg(said.value(speech), where, speech)));
            said.insert(speech, where);
        }
    }

    // The rows' buttons say which block they act on, as the sector changes.
    f.click("Rd5");
    QCOMPARE(f.widget("Button5")->accessibleName(), QString());
    QCOMPARE(QAccessible::queryAccessibleInterface(f.widget("Button5"))->text(QAccessible::Name),
             QStringLiteral("读数据"));
    QCOMPARE(f.widget("Button5")->accessibleDescription(), QStringLiteral("扇区5 块2"));
    QCOMPARE(f.widget("Button32")->accessibleDescription(), QStringLiteral("扇区0 块3"));
}

void TestWindow::tabBarShowsItsFocus()
{
    FormFixture f;
    f.form->show();
    f.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
    QTabBar *tabs = f.form->PageControl1->tabBar();
    f.form->PageControl1->setCurrentIndex(0);
    const QRect current = tabs->tabRect(tabs->currentIndex());
    const QRgb highlight = tabs->palette().color(QPalette::Active, QPalette::Highlight).rgb();
    const auto marked = [&] {
        const QImage image = tabs->grab().toImage();
        int pixels = 0;
        for (int y = current.top(); y <= current.bottom(); ++y) {
            for (int x = current.left(); x <= current.right(); ++x)
                pixels += image.pixel(x, y) == highlight ? 1 : 0;
        }
        return pixels;
    };
    f.form->MmoMsg->setFocus(Qt::TabFocusReason);
    const int unfocused = marked();
    // Shift+Tab from the first control of the page in front.
    f.form->PageControl1->setCurrentIndex(0);
    f.widget("EdtCardType")->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(f.widget("EdtCardType"), Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(tabs->hasFocus());
    // A frame in the highlight colour around the current tab, as far round as the tab is.
    QVERIFY2(marked() - unfocused >= current.width() + current.height(),
             qPrintable(QStringLiteral("%1 and %2").arg(unfocused).arg(marked())));
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
