#include "formfixture.h"

#include "main/page_about.h"
#include "main/page_options.h"
#include "widgets/hyperlink.h"
#include "widgets/noticebox.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusTipEvent>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

using namespace mifare;

// Catches what the link labels ask the platform to open.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.append(url); }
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
    void clearingTheLog();
    void logKeepsUpWithALoop();
    void hintShowsItsLongPart_data();
    void hintShowsItsLongPart();
    void statusPanels();
    void optionsChangeOnlyTheirField();
    void requestModeReachesTheNextRequest();
    void portThatCannotOpen();
    void panelFollowsTheDevice();
    void selectingTheSelectedPortRunsNothing();
    void operationGuardHoldsWhileWaiting();
    void keyboardFocusStaysOnTheButton();
    void closeEndsTheWaitingOperation();
    void noticeIsAModalInformationBox();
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
        if (s % 4 != 3)
            QVERIFY2(button->x() + captionEnd <= buttons.at(s + 1)->x(), qPrintable(button->text()));
    }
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
    QCOMPARE(menu->actions().size(), 1);
    QAction *clear = menu->actions().first();
    QCOMPARE(clear->text(), QStringLiteral("清除(&C)"));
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
    f.port.openFailure = {QStringLiteral("/dev/ttyS0"), QStringLiteral("Permission denied"), true};
    f.form->show();
    QTRY_VERIFY(f.form->started());
    QCOMPARE(f.notices, QStringList{QStringLiteral("不能打开端口！")});
    QCOMPARE(f.form->statusPanelText(1), QStringLiteral("未连接"));
    // Why, in the first panel, with the way out of a denied permission.
    QCOMPARE(f.form->statusPanelText(0),
             QStringLiteral("/dev/ttyS0：Permission denied，请将用户加入 dialout 组"));
    QVERIFY(f.port.written.isEmpty());

    // Another port, then COM1 again: both are tried afresh.
    f.port.available = {QStringLiteral("COM1")};
    f.port.openFailure = {QStringLiteral("/dev/ttyS1"),
                          QStringLiteral("No such file or directory"),
                          false};
    f.click("RgPortItem1");
    QCOMPARE(f.form->statusPanelText(0), QStringLiteral("/dev/ttyS1：No such file or directory"));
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
    f.form->PageControl1->setCurrentIndex(0);
    QWidget *request = f.widget("Button9");
    request->setFocus(Qt::TabFocusReason);
    QVERIFY(request->hasFocus());
    // The button is disabled while the reader is asked, and has the focus back afterwards:
    // the next key press asks again.
    QTest::keyClick(request, Qt::Key_Space);
    QCOMPARE(f.log(), QStringList{QStringLiteral("寻卡成功！")});
    QVERIFY(request->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(f.log().size(), 2);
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
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QList<QAbstractButton *> buttons;
    bool modal = false;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->buttons();
        modal = box->isModal();
        box->button(QMessageBox::Ok)->click();
    });
    f.form->notice(QStringLiteral("不能打开端口！"));
    QCOMPARE(caption, QStringLiteral("提示"));
    QCOMPARE(text, QStringLiteral("不能打开端口！"));
    QCOMPARE(icon, QMessageBox::Information);
    QCOMPARE(buttons.size(), 1);
    QVERIFY(modal);
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
