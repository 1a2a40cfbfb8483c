// The workbench, the second window for the whole card: opened from the described window on its
// link and guard, or alone on a port of its own; its jobs driven through the menu and the
// toolbar against the simulated reader, the map, its decoding and its editors as a user and a
// screen reader meet them.

#include "formfixture.h"
#include "frames.h"
#include "simprocess.h"

#include "card/keyfile.h"
#include "card/keymemory.h"
#include "card/keysearch.h"
#include "link/deviceserialport.h"
#include "link/eventlooppump.h"
#include "main/page_data.h"
#include "main/wholecardmenu.h"
#include "protocol/frame.h"
#include "sim/accessconditions.h"
#include "widgets/filechooser.h"
#include "widgets/interfacefont.h"
#include "widgets/noticebox.h"
#include "widgets/operationguard.h"
#include "workbench/accesseditor.h"
#include "workbench/bccdialog.h"
#include "workbench/bytekind.h"
#include "workbench/cardjobrunner.h"
#include "workbench/cardmapview.h"
#include "workbench/cloneuiddialog.h"
#include "workbench/comparedialog.h"
#include "workbench/decodepane.h"
#include "workbench/formatdialog.h"
#include "workbench/keyspane.h"
#include "workbench/restoreplandialog.h"
#include "workbench/valueblockdialog.h"
#include "workbench/workbenchwindow.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <csignal>

using namespace mifare;

namespace {

using Kind = bytekind::Kind;

Key key(const char *hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    Key result{};
    std::copy(bytes.begin(), bytes.end(), result.begin());
    return result;
}

// Keys nobody's list holds, for the sector no key opens.
const Key lockedA = key("4D3A99C351DD");
const Key lockedB = key("1A982C7E459A");
constexpr int LockedSector = 5;

// A card as the README's picture shows it: two value blocks in sector 1 (conditions 110), whose
// keys are the application directory's well-known ones and whose key B the card hides; text in
// sector 0; sector 5 locked with keys nobody has.
void makeDemoCard(sim::Card &card)
{
    card.setBlock(
            1,
            sim::Block{
                    'M', 'i', 'f', 'a', 'r', 'e', ' ', 'w', 'o', 'r', 'k', 'b', 'e', 'n', 'c', 'h'});
    card.setBlock(4, sim::Card::makeValueBlock(100, 4));
    card.setBlock(5, sim::Card::makeValueBlock(quint32(-25), 5));
    card.setBlock(cardlayout::trailerOf(1),
                  sim::Card::makeTrailer(key("A0A1A2A3A4A5"),
                                         sim::AccessConditions({6, 6, 0, 3}),
                                         key("B0B1B2B3B4B5")));
    card.setBlock(20, sim::Block{'s', 'e', 'c', 'r', 'e', 't'});
    card.setBlock(cardlayout::trailerOf(LockedSector),
                  sim::Card::makeTrailer(lockedA, sim::AccessConditions({0, 0, 0, 3}), lockedB));
}

// Authentications among the frames, which is what a key search costs.
int authentications(const QByteArrayList &written)
{
    int count = 0;
    for (const QByteArray &frame : written)
        count += frame.size() > 1 && quint8(frame.at(1)) == frame::CmdAuthenticate;
    return count;
}

// The described window and the workbench opened from it, on the in-process reader and the
// virtual clock. Settings go to a folder of the test's own.
struct Bench : FormFixture
{
    explicit Bench(sim::ReaderOptions options = {})
        : FormFixture(options)
    {
        makeDemoCard(reader.card());
        start();
        wb = form->openWorkbench();
        if (!QTest::qWaitForWindowExposed(wb))
            qFatal("the workbench did not show");
        // In front, as a window the user just opened is, so that its shortcuts work.
        QApplication::setActiveWindow(wb);
        if (!QTest::qWaitForWindowActive(wb))
            qFatal("the workbench is not the active window");
        forget();
        port.clearWritten();
    }

    // Picks the action from the menu bar's menu as a user does, and lets its work run.
    void fromMenu(const char *menuName, const char *actionName)
    {
        auto *menu = wb->findChild<QMenu *>(QLatin1String(menuName));
        QAction *act = wb->action(actionName);
        QVERIFY2(menu && act && menu->actions().contains(act), actionName);
        QVERIFY2(act->isEnabled(), actionName);
        menu->popup(wb->mapToGlobal(QPoint(10, 10)));
        QTRY_VERIFY(menu->isVisible());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(act).center());
        QCoreApplication::processEvents();
        activate();
    }
    // Offscreen, the window of a menu that closed may stay the active one.
    void activate()
    {
        QApplication::setActiveWindow(wb);
        QVERIFY(QTest::qWaitForWindowActive(wb));
    }
    // Clicks the action's button on the toolbar.
    void fromToolBar(const char *actionName)
    {
        auto *bar = wb->findChild<QToolBar *>(QStringLiteral("ToolBar"));
        QWidget *button = bar->widgetForAction(wb->action(actionName));
        QVERIFY2(button && button->isEnabled(), actionName);
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    CardMapModel *model() const { return wb->map()->mapModel(); }
    QModelIndex cell(int block, int byte) const
    {
        return model()->index(block, CardMapModel::FirstByteColumn + byte);
    }
    Kind kind(int block, int byte) const
    {
        return Kind(cell(block, byte).data(CardMapModel::KindRole).toInt());
    }

    WorkbenchWindow *wb = nullptr;
};

// Types into the map as a keyboard does: the first key opens the cell's edit, which has the
// keys after it.
void typeIntoMap(CardMapView *map, const QString &typed)
{
    for (const QChar c : typed) {
        QWidget *target = map;
        for (auto *edit : map->findChildren<QLineEdit *>(QStringLiteral("ByteEdit"))) {
            if (edit->isVisible())
                target = edit;
        }
        QTest::keyClick(target, c.toLatin1());
    }
}

// Answers the next modal dialog of type T with the action, once it shows.
template<typename T>
void whenShown(const std::function<void(T *)> &act)
{
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        if (T *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            act(dialog);
        }
    });
    poll->start();
}

CardImage imageOf(const sim::Card &card)
{
    CardImage image;
    for (int block = 0; block < cardlayout::BlockCount; ++block)
        image.setBlock(block, card.block(block));
    return image;
}

} // namespace

class TestWorkbench : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void opensFromTheDataPageOnTheSameLink();
    void aRealWindowOfTheDesktop();
    void readsTheCardIntoTheMap();
    void oneOperationAtATimeAcrossBothWindows();
    void compareAfterADumpSearchesNoKeys();
    void writeShowsItsPlanAndAsks();
    void accessEditorAgainstTheDataSheet();
    void accessEditorAsksBeforeFixingBitsForGood();
    void editsInPlaceWithUndo();
    void aLargerCardsFileInEveryForm_data();
    void aLargerCardsFileInEveryForm();
    void savesInEveryForm_data();
    void savesInEveryForm();
    void comparesTwoFiles();
    void tools();
    void formatsTheSectorsItCanOpen();
    void clonesAUidOntoACardThatTakesIt();
    void exportsTheKeys_data();
    void exportsTheKeys();
    void everyCellAndControlSpeaks();
    void aloneItOpensThePortItself();
    void keySearchMovesAndStopsOverThePty();
    void theProgramOpensItAlone();

private:
    QTemporaryDir m_settings;
};

void TestWorkbench::initTestCase()
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
}

void TestWorkbench::init()
{
    QSettings(QStringLiteral("mifare-rw"), QStringLiteral("workbench")).clear();
    // Edits left at the end of a test go with it.
    noticebox::setSaveHook([](const QString &) { return noticebox::SaveAnswer::Discard; });
}

void TestWorkbench::opensFromTheDataPageOnTheSameLink()
{
    FormFixture f;
    f.start();
    QWidget *page = f.widget("TabSheet2");
    f.form->PageControl1->setCurrentWidget(page);
    const QPoint at(440, 60);
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, page->mapToGlobal(at));
    QCoreApplication::sendEvent(page, &rightClick);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QStringList captions;
    for (const QAction *item : menu->actions()) {
        if (!item->isSeparator())
            captions << item->text();
    }
    // The items it had, in their order, and the workbench last.
    QCOMPARE(captions,
             (QStringList{"整卡读出…",
                          "整卡写入…",
                          "整卡写入（含块0）…",
                          "与文件比较…",
                          "写入时包括尾块",
                          "试常用密钥",
                          "密钥文件…",
                          "不用密钥文件",
                          "停止整卡操作",
                          "整卡工具…"}));
    auto *entry = f.form->findChild<QAction *>(QStringLiteral("ActWorkbench"));
    QVERIFY(entry && menu->actions().contains(entry));
    QCOMPARE(entry->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+W")));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    QTRY_VERIFY(f.form->workbench() && f.form->workbench()->isVisible());
    WorkbenchWindow *wb = f.form->workbench();
    QCOMPARE(wb->windowTitle(), QStringLiteral("Mifare 整卡工具"));
    // One window, raised again by the shortcut from anywhere in the described one.
    wb->hide();
    f.form->activateWindow();
    QTest::keyClick(f.widget("EdtHex0"), Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY(wb->isVisible());
    QCOMPARE(f.form->workbench(), wb);
    // Connected already: the same link, which it does not test again.
    QCOMPARE(wb->findChild<QLabel *>(QStringLiteral("Connection"))->text(),
             QStringLiteral("已连接"));
    f.port.clearWritten();
    QVERIFY(!wb->action("ActPort1"));
    f.pump.idle(500);
    QVERIFY(f.port.written.isEmpty());
    // The described window is as it was.
    QCOMPARE(f.form->size(), QSize(492, 366));
}

void TestWorkbench::aRealWindowOfTheDesktop()
{
    Bench b;
    WorkbenchWindow *wb = b.wb;
    // Resizable, and in the desktop's font rather than the described window's 12 pixels.
    QVERIFY(wb->minimumSize() != wb->maximumSize());
    const QFont desktop = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const auto sameFace = [](const QFont &a, const QFont &b) {
        return a.family() == b.family() && a.pointSizeF() == b.pointSizeF()
               && a.pixelSize() == b.pixelSize();
    };
    QVERIFY(sameFace(wb->font(), desktop));
    QVERIFY(!sameFace(wb->font(), interfaceFont()));
    QVERIFY(!sameFace(QApplication::font(), desktop));
    QVERIFY(sameFace(wb->map()->font(), desktop));
    QVERIFY(sameFace(wb->menuBar()->findChild<QMenu *>(QStringLiteral("CardMenu"))->font(),
                     desktop));

    QStringList menus;
    for (const QAction *menu : wb->menuBar()->actions())
        menus << menu->text();
    QCOMPARE(menus, (QStringList{"文件(&F)", "编辑(&E)", "卡(&C)", "工具(&T)", "帮助(&H)"}));
    const struct
    {
        const char *action;
        QKeySequence shortcut;
    } shortcuts[] = {
            {"ActOpen", QKeySequence::Open},
            {"ActSave", QKeySequence::Save},
            {"ActSaveAs", QKeySequence(QStringLiteral("Ctrl+Shift+S"))},
            {"ActReadCard", QKeySequence(Qt::Key_F5)},
            {"ActWriteCard", QKeySequence(Qt::Key_F6)},
            {"ActCompareCard", QKeySequence(Qt::Key_F7)},
            {"ActStop", QKeySequence(Qt::Key_Escape)},
            {"ActUndo", QKeySequence::Undo},
            {"ActRedo", QKeySequence::Redo},
            {"ActCompareFiles", QKeySequence(QStringLiteral("Ctrl+Shift+D"))},
    };
    for (const auto &[name, shortcut] : shortcuts)
        QVERIFY2(wb->action(name)->shortcuts().contains(shortcut), name);
    auto *bar = wb->findChild<QToolBar *>(QStringLiteral("ToolBar"));
    for (const char *name :
         {"ActOpen", "ActSave", "ActReadCard", "ActWriteCard", "ActCompareCard", "ActCompareFiles"})
        QVERIFY2(bar->widgetForAction(wb->action(name)), name);

    // Its size and recent files outlast it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("card.mct"));
    QString error;
    QVERIFY(imageOf(b.reader.card()).save(path, error));
    QVERIFY(wb->openFile(path));
    wb->resize(1000, 700);
    QVERIFY(wb->close());
    WorkbenchWindow again({b.form->link(), b.form->guard(), b.form->keyMemory(), nullptr, false});
    QCOMPARE(again.size(), QSize(1000, 700));
    auto *recent = again.findChild<QMenu *>(QStringLiteral("RecentMenu"));
    QCOMPARE(recent->actions().size(), 1);
    QCOMPARE(recent->actions().first()->statusTip(), QFileInfo(path).absoluteFilePath());
}

void TestWorkbench::readsTheCardIntoTheMap()
{
    Bench b;
    b.fromToolBar("ActReadCard");
    QTRY_VERIFY(!b.wb->runner().running());
    QCOMPARE(b.wb->statusText(), QStringLiteral("读卡未完成：读出15个扇区，1个扇区未读出"));
    QVERIFY(b.wb->logLines().contains(QStringLiteral("读出扇区 15/16")));

    // Block 0: the serial number, its check byte, SAK and ATQA, the maker's bytes.
    const Kind block0[] = {Kind::Uid,
                           Kind::Uid,
                           Kind::Uid,
                           Kind::Uid,
                           Kind::CheckByte,
                           Kind::Sak,
                           Kind::Atqa,
                           Kind::Atqa,
                           Kind::Maker};
    for (int byte = 0; byte < 9; ++byte)
        QCOMPARE(b.kind(0, byte), block0[byte]);
    QCOMPARE(b.cell(0, 0).data().toString(), QStringLiteral("D2"));
    // Value blocks as their value and address.
    QCOMPARE(b.kind(4, 0), Kind::Value);
    QCOMPARE(b.kind(4, 12), Kind::ValueAddress);
    QCOMPARE(b.model()->index(4, CardMapModel::SummaryColumn).data().toString(),
             QStringLiteral("值块：100，地址4"));
    QCOMPARE(b.model()->index(5, CardMapModel::SummaryColumn).data().toString(),
             QStringLiteral("值块：-25，地址5"));
    QCOMPARE(b.kind(1, 0), Kind::Data);
    QCOMPARE(b.model()->index(1, CardMapModel::AsciiColumn).data().toString(),
             QStringLiteral("Mifare workbench"));
    // A trailer in its three parts, the keys filled in as they were found.
    QCOMPARE(b.kind(7, 0), Kind::KeyA);
    QCOMPARE(b.kind(7, 6), Kind::AccessBits);
    QCOMPARE(b.kind(7, 9), Kind::UserByte);
    QCOMPARE(b.kind(7, 10), Kind::KeyB);
    QCOMPARE(b.cell(7, 0).data().toString(), QStringLiteral("A0"));
    QCOMPARE(b.cell(7, 10).data().toString(), QStringLiteral("B0"));
    // The locked sector: nothing known, grey "--".
    for (int row = 0; row < 4; ++row) {
        const QModelIndex unknown = b.cell(cardlayout::blockOf(LockedSector, row), 3);
        QCOMPARE(Kind(unknown.data(CardMapModel::KindRole).toInt()), Kind::Unknown);
        QCOMPARE(unknown.data().toString(), QStringLiteral("--"));
        QCOMPARE(unknown.data(Qt::BackgroundRole).value<QBrush>().color(),
                 bytekind::background(Kind::Unknown));
    }
    // Each kind its own colour.
    QSet<QRgb> colours;
    for (const Kind k : {Kind::Uid,
                         Kind::CheckByte,
                         Kind::Value,
                         Kind::KeyA,
                         Kind::AccessBits,
                         Kind::KeyB,
                         Kind::Unknown})
        colours.insert(bytekind::background(k).rgb());
    QCOMPARE(colours.size(), 7);

    // The keys pane: found and where from, or unknown.
    auto *keys = b.wb->keysPane()->table();
    QCOMPARE(keys->item(1, 0)->text(), QStringLiteral("A0A1A2A3A4A5"));
    QCOMPARE(keys->item(1, 1)->text(), QStringLiteral("常用密码"));
    QCOMPARE(keys->item(0, 2)->text(), QStringLiteral("FFFFFFFFFFFF"));
    QCOMPARE(keys->item(0, 3)->text(), QStringLiteral("从卡读出"));
    QCOMPARE(keys->item(LockedSector, 0)->text(), QStringLiteral("未知"));
    QCOMPARE(keys->item(LockedSector, 3)->text(), QStringLiteral("未知"));

    // The decoding pane follows the selection.
    b.wb->map()->showBlock(4);
    auto *value = b.wb->decodePane()->findChild<QLineEdit *>(QStringLiteral("DecodedValue"));
    QCOMPARE(value->text(), QStringLiteral("100（0x00000064）"));
    b.wb->map()->showBlock(0);
    QCOMPARE(b.wb->decodePane()->findChild<QLineEdit *>(QStringLiteral("DecodedCheckByte"))->text(),
             QStringLiteral("FF（正确）"));
    QCOMPARE(b.wb->decodePane()->findChild<QLineEdit *>(QStringLiteral("DecodedSak"))->text(),
             QStringLiteral("08（1K卡）"));

    // The card against what was just read of it, from the menu: the same.
    b.fromMenu("CardMenu", "ActCompareCard");
    QCOMPARE(b.wb->statusText(), QStringLiteral("与卡比较：相同"));

    // Read again, as a step that can be undone.
    QVERIFY(b.wb->action("ActUndo")->isEnabled());
    b.wb->action("ActUndo")->trigger();
    QCOMPARE(b.kind(4, 0), Kind::Unknown);
}

void TestWorkbench::oneOperationAtATimeAcrossBothWindows()
{
    Bench b;
    // While the workbench reads, the pages' buttons wait, and its own jobs too; the stop shows.
    bool looked = false;
    b.pump.beforeProcessing = [&] {
        if (looked || !b.wb->runner().running())
            return;
        looked = true;
        QVERIFY(!b.widget("Button1")->isEnabled());
        QVERIFY(!b.widget("BtnWriteBlock0")->isEnabled());
        QVERIFY(!b.wb->action("ActReadCard")->isEnabled());
        QVERIFY(!b.wb->action("ActCompareCard")->isEnabled());
        QVERIFY(b.wb->action("ActStop")->isEnabled());
        QVERIFY(b.wb->findChild<QPushButton *>(QStringLiteral("StopButton"))->isVisible());
        QVERIFY(b.wb->findChild<QProgressBar *>(QStringLiteral("Progress"))->isVisible());
        // The map waits for what the job will put in it.
        QVERIFY(!(b.cell(4, 0).flags() & Qt::ItemIsEditable));
    };
    b.fromMenu("CardMenu", "ActReadCard");
    QVERIFY(looked);
    QVERIFY(b.widget("Button1")->isEnabled());
    QVERIFY(!b.wb->findChild<QPushButton *>(QStringLiteral("StopButton"))->isVisible());
    QVERIFY(b.cell(4, 0).flags() & Qt::ItemIsEditable);

    // And the other way round: while a page reads, the workbench's card jobs wait.
    looked = false;
    b.pump.beforeProcessing = [&] {
        if (looked || !b.form->guard().busy())
            return;
        looked = true;
        QVERIFY(!b.wb->action("ActReadCard")->isEnabled());
        QVERIFY(!b.wb->action("ActWriteCard")->isEnabled());
        QVERIFY(!b.wb->action("ActCompareCard")->isEnabled());
        // A file can still be looked at.
        QVERIFY(b.wb->action("ActOpen")->isEnabled());
    };
    b.click("Button1");
    b.pump.beforeProcessing = nullptr;
    QVERIFY(looked);
    QVERIFY(b.wb->action("ActReadCard")->isEnabled());
}

void TestWorkbench::compareAfterADumpSearchesNoKeys()
{
    // Every sector on keys from the end of a key file of 200, key B hidden: a search in sector 0.
    Bench b;
    QList<Key> keys;
    for (int i = 0; i < 200; ++i)
        keys.append(Key{0x10, 0x20, 0x30, 0x40, quint8(i >> 8), quint8(i)});
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector)
        b.reader.card().setBlock(cardlayout::trailerOf(sector),
                                 sim::Card::makeTrailer(sim::Key{keys.at(199)},
                                                        sim::AccessConditions({0, 0, 0, 3}),
                                                        sim::Key{keys.at(198)}));
    QTemporaryDir dir;
    const QString keyFile = dir.filePath(QStringLiteral("keys.dic"));
    QFile file(keyFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    for (const Key &k : keys)
        file.write(QByteArray(reinterpret_cast<const char *>(k.data()), 6).toHex().toUpper() + '\n');
    file.close();
    filechooser::setHook(
            [&](filechooser::Mode, const QString &, const QString &) { return keyFile; });
    const auto restoreHook = qScopeGuard([] { filechooser::setHook({}); });
    b.fromMenu("CardMenu", "ActKeyFile");
    QVERIFY(b.wb->logLines().contains(QStringLiteral("密码文件keys.dic：200个密码")));

    b.fromMenu("CardMenu", "ActReadCard");
    QCOMPARE(b.wb->statusText(), QStringLiteral("读卡完成：16个扇区都已读出"));
    QVERIFY(authentications(b.port.written) > 300);
    QCOMPARE(b.wb->keysPane()->table()->item(3, 1)->text(), QStringLiteral("密码文件"));

    // The card's file, as another tool wrote it, without its trailers: the map knows no key.
    const QString cardFile = dir.filePath(QStringLiteral("card.mct"));
    CardImage withoutKeys;
    for (int block = 0; block < cardlayout::BlockCount; ++block) {
        if (!cardlayout::isTrailer(block))
            withoutKeys.setBlock(block, b.reader.card().block(block));
    }
    QString error;
    QVERIFY(withoutKeys.save(cardFile, error));
    QVERIFY(b.wb->openFile(cardFile));
    b.port.clearWritten();
    b.fromToolBar("ActCompareCard");
    QCOMPARE(b.wb->statusText(), QStringLiteral("与卡比较：相同"));
    // No search: in each sector key A opens it and key B, which the card hides, is checked,
    // each at the first try with the key the dump found.
    QCOMPARE(authentications(b.port.written), 2 * cardlayout::SectorCount);
    QCOMPARE(b.wb->keysPane()->table()->item(3, 0)->text(), QStringLiteral("1020304000C7"));
    QCOMPARE(b.wb->keysPane()->table()->item(3, 1)->text(), QStringLiteral("本次运行中找到"));
}

void TestWorkbench::writeShowsItsPlanAndAsks()
{
    Bench b;
    b.fromToolBar("ActReadCard");
    // A block changed in the map, by typing into its cell.
    b.wb->map()->setFocus();
    b.wb->map()->setCurrentIndex(b.cell(6, 0));
    typeIntoMap(b.wb->map(), QStringLiteral("AB"));
    QTRY_COMPARE(b.wb->document().image().block(6)[0], quint8(0xAB));

    // The plan first: what is written, what is left and why; cancelling sends nothing.
    QStringList whyLeft;
    whenShown<RestorePlanDialog>([&](RestorePlanDialog *plan) {
        QTableWidget *table = plan->table();
        QCOMPARE(table->rowCount(), cardlayout::BlockCount);
        QCOMPARE(table->item(6, 2)->text(), QStringLiteral("写入"));
        for (const int block : {0, 3, 20})
            whyLeft << table->item(block, 3)->text();
        QVERIFY(plan->writeButton()->isEnabled());
        plan->reject();
    });
    b.port.clearWritten();
    b.fromMenu("CardMenu", "ActWriteCard");
    QCOMPARE(whyLeft,
             (QStringList{"块0是厂商块，未选“含块0”", "尾块，未选“包括尾块”", "映像中没有这一块"}));
    QVERIFY(b.port.written.isEmpty());

    // With the trailers, the locked sector's is not in the map: nothing to leave out there.
    int planned = 0;
    whenShown<RestorePlanDialog>([&](RestorePlanDialog *plan) {
        plan->trailers()->setChecked(true);
        QCOMPARE(plan->table()->item(7, 2)->text(), QStringLiteral("写入"));
        planned = plan->plan().blockCount();
        plan->writeButton()->click();
    });
    b.fromToolBar("ActWriteCard");
    QCOMPARE(planned, 15 * 4 - 1);
    QCOMPARE(b.wb->statusText(), QStringLiteral("写卡完成：写入%1个块").arg(planned));
    QCOMPARE(b.reader.card().block(6)[0], quint8(0xAB));
    QVERIFY(b.sent().endsWith(testframes::framedHex(QStringLiteral("02 13"))));

    // Another card's map: the restore asks, and "否" writes nothing.
    b.reader.card().setBlock(6, sim::Block{});
    QTemporaryDir dir;
    const QString other = dir.filePath(QStringLiteral("other.mct"));
    CardImage image = b.wb->document().image();
    Block block0 = image.block(0);
    block0[0] = 0x55;
    block0[4] = quint8(block0[0] ^ block0[1] ^ block0[2] ^ block0[3]);
    image.setBlock(0, block0);
    QString error;
    QVERIFY(image.save(other, error));
    QVERIFY(b.wb->openFile(other));
    whenShown<RestorePlanDialog>([](RestorePlanDialog *plan) { plan->writeButton()->click(); });
    b.questions.clear();
    b.fromMenu("CardMenu", "ActWriteCard");
    QCOMPARE(b.questions.size(), 1);
    QVERIFY2(b.questions.first().contains(QStringLiteral("不是文件中的卡")),
             qPrintable(b.questions.first()));
    QCOMPARE(b.reader.card().block(6), sim::Block{});
}

void TestWorkbench::accessEditorAgainstTheDataSheet()
{
    // The data sheet's tables, written out here again: for the data blocks read, write,
    // increment, decrement; for the trailer key A's read and write, the access bits', key B's.
    const QString data[8][4] = {
            {"A或B", "A或B", "A或B", "A或B"},
            {"A或B", "禁止", "禁止", "A或B"},
            {"A或B", "禁止", "禁止", "禁止"},
            {"B", "B", "禁止", "禁止"},
            {"A或B", "B", "禁止", "禁止"},
            {"B", "禁止", "禁止", "禁止"},
            {"A或B", "B", "B", "A或B"},
            {"禁止", "禁止", "禁止", "禁止"},
    };
    const QString trailer[8][6] = {
            {"禁止", "A", "A", "禁止", "A", "A"},
            {"禁止", "A", "A", "A", "A", "A"},
            {"禁止", "禁止", "A", "禁止", "A", "禁止"},
            {"禁止", "B", "A或B", "B", "禁止", "B"},
            {"禁止", "B", "A或B", "禁止", "禁止", "B"},
            {"禁止", "禁止", "A或B", "B", "禁止", "禁止"},
            {"禁止", "禁止", "A或B", "禁止", "禁止", "禁止"},
            {"禁止", "禁止", "A或B", "禁止", "禁止", "禁止"},
    };
    Bench b;
    b.fromToolBar("ActReadCard");
    DecodePane *pane = b.wb->decodePane();
    AccessEditor *editor = pane->accessEditor();
    const int sector = 3;
    b.wb->map()->showBlock(cardlayout::blockOf(sector, 1));
    QCOMPARE(editor->sector(), sector);
    for (int row = 0; row < cardlayout::BlocksPerSector; ++row) {
        QCOMPARE(editor->conditionList(row)->count(), 8);
        for (int condition = 0; condition < 8; ++condition) {
            const Block before = b.wb->document().image().block(cardlayout::trailerOf(sector));
            const auto was = accessrules::decode(trailer::accessBits(before));
            QVERIFY(was);
            editor->conditionList(row)->setCurrentIndex(condition);
            b.answers = {true};
            editor->applyButton()->click();
            const Block after = b.wb->document().image().block(cardlayout::trailerOf(sector));
            // Never an inconsistent trailer, and exactly the block chosen changed.
            const auto now = accessrules::decode(trailer::accessBits(after));
            QVERIFY2(now, qPrintable(QStringLiteral("row %1 condition %2").arg(row).arg(condition)));
            for (int other = 0; other < 4; ++other)
                QCOMPARE((*now)[other], other == row ? condition : (*was)[other]);
            // The keys and the byte after the access bits as they were.
            QCOMPARE(trailer::key(after, KeyType::A), trailer::key(before, KeyType::A));
            QCOMPARE(trailer::key(after, KeyType::B), trailer::key(before, KeyType::B));
            QCOMPARE(after[9], before[9]);
            // What the decoding table says is what the data sheet says.
            if (row < cardlayout::TrailerRow) {
                QTableWidget *table = pane->dataTable();
                QCOMPARE(table->item(row, 1)->text(),
                         QStringLiteral("%1%2%3")
                                 .arg(condition >> 2)
                                 .arg(condition >> 1 & 1)
                                 .arg(condition & 1));
                for (int op = 0; op < 4; ++op)
                    QCOMPARE(table->item(row, 2 + op)->text(), data[condition][op]);
            } else {
                QTableWidget *table = pane->trailerTable();
                for (int part = 0; part < 3; ++part) {
                    QCOMPARE(table->item(part, 0)->text(), trailer[condition][2 * part]);
                    QCOMPARE(table->item(part, 1)->text(), trailer[condition][2 * part + 1]);
                }
            }
        }
        // Back to a condition under which the next one can be tried.
        editor->conditionList(row)->setCurrentIndex(row == cardlayout::TrailerRow ? 1 : 0);
        editor->applyButton()->click();
    }
}

void TestWorkbench::accessEditorAsksBeforeFixingBitsForGood()
{
    Bench b;
    b.fromToolBar("ActReadCard");
    AccessEditor *editor = b.wb->decodePane()->accessEditor();
    b.wb->map()->showBlock(cardlayout::trailerOf(2));
    QComboBox *list = editor->conditionList(cardlayout::TrailerRow);
    // Marked in the list: exactly the conditions under which no key writes the bits again.
    for (int condition = 0; condition < 8; ++condition) {
        const bool marked
                = !list->itemData(condition, Qt::AccessibleDescriptionRole).toString().isEmpty();
        QCOMPARE(marked, accessrules::accessBitsFixed(condition));
        QCOMPARE(!list->itemIcon(condition).isNull(), marked);
    }
    const CardImage before = b.wb->document().image();
    list->setCurrentIndex(4);
    b.answers = {false};
    b.questions.clear();
    editor->applyButton()->click();
    QCOMPARE(b.questions.size(), 1);
    QVERIFY(b.questions.first().contains(QStringLiteral("永久固定")));
    QCOMPARE(b.wb->document().image().block(cardlayout::trailerOf(2)),
             before.block(cardlayout::trailerOf(2)));
    // A condition that stays changeable goes in at once.
    list->setCurrentIndex(3);
    b.questions.clear();
    editor->applyButton()->click();
    QVERIFY(b.questions.isEmpty());
    QCOMPARE((*accessrules::decode(trailer::accessBits(
                     b.wb->document().image().block(cardlayout::trailerOf(2)))))[3],
             3);
    QCOMPARE(b.wb->document().undoStack().undoText(), QStringLiteral("改扇区2的控制条件"));
}

void TestWorkbench::editsInPlaceWithUndo()
{
    Bench b;
    b.fromToolBar("ActReadCard");
    CardMapView *map = b.wb->map();
    map->setFocus();
    map->setCurrentIndex(b.cell(8, 14));
    // Two digits a byte, and on: the last byte of a block goes on to the next block's first.
    typeIntoMap(map, QStringLiteral("123456"));
    QTRY_COMPARE(b.wb->document().image().block(9)[0], quint8(0x56));
    QCOMPARE(b.wb->document().image().block(8)[14], quint8(0x12));
    QCOMPARE(b.wb->document().image().block(8)[15], quint8(0x34));
    // Escape leaves the edit the typing went on to, and changes nothing.
    for (auto *edit : map->findChildren<QLineEdit *>(QStringLiteral("ByteEdit"))) {
        if (edit->isVisible())
            QTest::keyClick(edit, Qt::Key_Escape);
    }
    QVERIFY(b.wb->isWindowModified());
    QCOMPARE(b.wb->document().undoStack().count(), 4);

    // The block's 32 digits in the decoding pane, "--" for a byte nobody knows.
    map->showBlock(10);
    QLineEdit *hex = b.wb->decodePane()->blockEdit();
    hex->setText(QStringLiteral("00112233445566778899AABBCCDDEE--"));
    QTest::keyClick(hex, Qt::Key_Return);
    QCOMPARE(b.wb->document().image().knownMask(10), quint16(0x7FFF));
    QCOMPARE(b.wb->document().image().block(10)[1], quint8(0x11));

    // Undo and redo by their keys, in the map's order.
    map->setFocus();
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(map, k, modifiers);
        QCoreApplication::processEvents();
    };
    key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(b.wb->document().image().knownMask(10), quint16(0xFFFF));
    key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(b.wb->document().image().block(9)[0], quint8(0x00));
    key(Qt::Key_Z, Qt::ControlModifier);
    key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(b.wb->document().image().block(8)[14], quint8(0x00));
    key(Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(b.wb->document().image().block(8)[14], quint8(0x12));
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(b.wb->document().image().block(8)[15], quint8(0x34));
    // What is not hex is not taken.
    QVERIFY(!b.model()->setData(b.cell(11, 0), QStringLiteral("G1")));
}

void TestWorkbench::savesInEveryForm_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("saysUnknown");
    QTest::newRow(".mct") << "card.mct" << true;
    QTest::newRow(".mfd") << "card.mfd" << false;
    QTest::newRow(".bin") << "card.bin" << false;
    QTest::newRow(".eml") << "card.eml" << false;
    QTest::newRow(".json") << "card.json" << false;
    // A name without a form gets the one that can say what nobody knows.
    QTest::newRow("no suffix") << "card" << true;
}

void TestWorkbench::savesInEveryForm()
{
    QFETCH(QString, name);
    QFETCH(bool, saysUnknown);
    Bench b;
    b.fromToolBar("ActReadCard");
    QTemporaryDir dir;
    const QString chosen = dir.filePath(name);
    const QString path = QFileInfo(chosen).suffix().isEmpty() ? chosen + QStringLiteral(".mct")
                                                              : chosen;
    filechooser::setHook(
            [&](filechooser::Mode, const QString &, const QString &) { return chosen; });
    const auto restoreHook = qScopeGuard([] { filechooser::setHook({}); });

    // The dump as it came: the locked sector unknown whole, which every form can say.
    b.questions.clear();
    b.fromMenu("FileMenu", "ActSaveAs");
    QVERIFY(b.questions.isEmpty());
    QVERIFY(!b.wb->isWindowModified());
    QCOMPARE(b.wb->document().path(), path);
    QString error;
    std::optional<CardImage> back = CardImage::load(path, error);
    QVERIFY2(back, qPrintable(error));
    const CardImage &map = b.wb->document().image();
    for (int block = 0; block < cardlayout::BlockCount; ++block) {
        QCOMPARE(back->knownMask(block), map.knownMask(block));
        QCOMPARE(back->block(block), map.block(block));
    }
    QCOMPARE(back->knownMask(cardlayout::blockOf(LockedSector, 0)), quint16(0));

    // Ctrl+S saves to it again, edits and all.
    b.wb->map()->setFocus();
    b.wb->map()->setCurrentIndex(b.cell(1, 0));
    typeIntoMap(b.wb->map(), QStringLiteral("01"));
    QVERIFY(b.wb->isWindowModified());
    b.activate();
    QTest::keyClick(b.wb->map(), Qt::Key_S, Qt::ControlModifier);
    QCoreApplication::processEvents();
    QCOMPARE(CardImage::load(path, error)->block(1)[0], quint8(0x01));
    QVERIFY(!b.wb->isWindowModified());

    // A byte forgotten (Delete) leaves its sector known in part, which only .mct can say: the
    // other forms ask first, and "否" leaves the file as it was, byte for byte.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    b.wb->map()->setCurrentIndex(b.cell(9, 3));
    QTest::keyClick(b.wb->map(), Qt::Key_Delete);
    QCOMPARE(b.wb->document().image().knownMask(9), quint16(0xFFFF & ~(1u << 3)));
    b.answers = {false};
    QTest::keyClick(b.wb->map(), Qt::Key_S, Qt::ControlModifier);
    QCoreApplication::processEvents();
    QCOMPARE(b.questions.size(), saysUnknown ? 0 : 1);
    QVERIFY(file.open(QIODevice::ReadOnly));
    if (saysUnknown) {
        QCOMPARE(CardImage::load(path, error)->knownMask(9), quint16(0xFFFF & ~(1u << 3)));
    } else {
        QVERIFY2(b.questions.first().startsWith(QStringLiteral("扇区2在映像中不完整")),
                 qPrintable(b.questions.first()));
        QCOMPARE(file.readAll(), before);
        QVERIFY(b.wb->isWindowModified());
    }
}

namespace {
// A 4K card's 256 blocks: each data block its number and sector, each trailer the factory's.
QList<Block> fourKCard()
{
    QList<Block> blocks;
    for (int block = 0; block < 256; ++block) {
        const int sector = block < 128 ? block / 4 : 32 + (block - 128) / 16;
        const int last = block < 128 ? sector * 4 + 3 : 128 + (sector - 32) * 16 + 15;
        Block bytes{quint8(block), quint8(sector), 0xA5};
        if (block == last)
            bytes = {0xFF,
                     0xFF,
                     0xFF,
                     0xFF,
                     0xFF,
                     0xFF,
                     0xFF,
                     0x07,
                     0x80,
                     0x69,
                     0xFF,
                     0xFF,
                     0xFF,
                     0xFF,
                     0xFF,
                     0xFF};
        blocks.append(bytes);
    }
    return blocks;
}

QByteArray hexOf(const Block &block, const char *separator)
{
    return QByteArray(reinterpret_cast<const char *>(block.data()), 16).toHex(*separator).toUpper();
}

// The card as each form writes it.
QByteArray fourKFile(const QString &form)
{
    const QList<Block> blocks = fourKCard();
    QByteArray file;
    if (form == QLatin1String("mfd")) {
        for (const Block &block : blocks)
            file += QByteArray(reinterpret_cast<const char *>(block.data()), 16);
    } else if (form == QLatin1String("mct")) {
        for (int block = 0; block < 256; ++block) {
            const int sector = block < 128 ? block / 4 : 32 + (block - 128) / 16;
            const int first = block < 128 ? sector * 4 : 128 + (sector - 32) * 16;
            if (block == first)
                file += "+Sector: " + QByteArray::number(sector) + '\n';
            file += QByteArray(reinterpret_cast<const char *>(blocks[block].data()), 16)
                            .toHex()
                            .toUpper()
                    + '\n';
        }
    } else if (form == QLatin1String("json")) {
        file = "{\n  \"FileType\": \"mfc v2\",\n  \"blocks\": {\n";
        for (int block = 0; block < 256; ++block) {
            file += "    \"" + QByteArray::number(block) + "\": \""
                    + QByteArray(reinterpret_cast<const char *>(blocks[block].data()), 16)
                              .toHex()
                              .toUpper()
                    + (block < 255 ? "\",\n" : "\"\n");
        }
        file += "  }\n}\n";
    } else {
        file = "Filetype: Flipper NFC device\nVersion: 4\nDevice type: Mifare Classic\n"
               "UID: D2 3A 4B 5C\nMifare Classic type: 4K\n";
        for (int block = 0; block < 256; ++block)
            file += "Block " + QByteArray::number(block) + ": " + hexOf(blocks[block], " ") + '\n';
    }
    return file;
}
} // namespace

void TestWorkbench::aLargerCardsFileInEveryForm_data()
{
    QTest::addColumn<QString>("form");
    for (const char *form : {"mfd", "mct", "json", "nfc"})
        QTest::newRow(form) << QString::fromLatin1(form);
}

void TestWorkbench::aLargerCardsFileInEveryForm()
{
    QFETCH(QString, form);
    Bench b;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fourk.") + form);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(fourKFile(form));
    file.close();
    QVERIFY(b.wb->openFile(path));

    // All 40 sectors, those from 32 on of sixteen blocks, the sector's number once beside them.
    QCOMPARE(b.model()->rowCount(), 256);
    QCOMPARE(b.wb->map()->rowSpan(128 + 3 * 16, CardMapModel::SectorColumn), 16);
    QCOMPARE(b.model()->index(128 + 3 * 16, CardMapModel::SectorColumn).data().toInt(), 35);
    QCOMPARE(b.cell(200, 0).data().toString(), QStringLiteral("C8"));
    QCOMPARE(b.cell(200, 1).data().toString(), QStringLiteral("24"));
    QCOMPARE(b.kind(200, 0), Kind::Data);
    QCOMPARE(b.kind(143, 0), Kind::KeyA);
    QCOMPARE(b.kind(143, 6), Kind::AccessBits);
    QCOMPARE(b.kind(142, 0), Kind::Data);
    // The blocks of the first 16 sectors take typing; the rest is there to be looked at.
    QVERIFY(b.cell(63, 0).flags() & Qt::ItemIsEditable);
    QVERIFY(!(b.cell(64, 0).flags() & Qt::ItemIsEditable));
    QVERIFY(!b.model()->setData(b.cell(200, 0), QStringLiteral("00")));

    // A sector of sixteen blocks decoded: each data condition covers five of them.
    b.wb->map()->showBlock(135);
    DecodePane *pane = b.wb->decodePane();
    QCOMPARE(pane->dataTable()->item(1, 0)->text(), QStringLiteral("133–137"));
    QCOMPARE(pane->dataTable()->item(1, 2)->text(), QStringLiteral("A或B"));
    QVERIFY(!pane->accessEditor()->isVisibleTo(pane));
    QVERIFY(pane->blockEdit()->isReadOnly());
    b.wb->map()->showBlock(7);
    QVERIFY(pane->accessEditor()->isVisibleTo(pane));

    // Saved over, the file would keep only the first 16 sectors: asked first.
    b.questions.clear();
    b.answers = {false};
    QVERIFY(!b.wb->saveTo(path));
    QCOMPARE(b.questions.size(), 1);
    QVERIFY2(b.questions.first().contains(QStringLiteral("只写得下扇区0–15")),
             qPrintable(b.questions.first()));
    QCOMPARE(QFileInfo(path).size(), fourKFile(form).size());

    // Two of them compared: the blocks after the first 64 too.
    QByteArray changed = fourKFile(QStringLiteral("mfd"));
    changed[200 * 16 + 5] = '\x77';
    const QString other = dir.filePath(QStringLiteral("other.mfd"));
    QFile otherFile(other);
    QVERIFY(otherFile.open(QIODevice::WriteOnly));
    otherFile.write(changed);
    otherFile.close();
    CompareDialog dialog;
    QString error;
    QVERIFY(dialog.load(CompareDialog::Left, path, error));
    QVERIFY(dialog.load(CompareDialog::Right, other, error));
    QCOMPARE(dialog.differences().size(), 1);
    QCOMPARE(dialog.differences().first().block, 200);
}

void TestWorkbench::comparesTwoFiles()
{
    Bench b;
    QTemporaryDir dir;
    const QString left = dir.filePath(QStringLiteral("left.mct"));
    const QString right = dir.filePath(QStringLiteral("right.mfd"));
    CardImage one = imageOf(b.reader.card());
    CardImage two = one;
    two.setBlock(9, Block{0xEE});
    two.setBlock(30, Block{0, 0, 0, 0, 0x77});
    // A key one file does not know is no difference.
    one.setKey(2, KeyType::A, std::nullopt);
    QString error;
    QVERIFY(one.save(left, error));
    QVERIFY(two.save(right, error));
    QStringList chosen{left, right};
    filechooser::setHook([&](filechooser::Mode, const QString &, const QString &) {
        return chosen.takeFirst();
    });
    const auto restoreHook = qScopeGuard([] { filechooser::setHook({}); });
    b.fromMenu("ToolsMenu", "ActCompareFiles");
    CompareDialog *dialog = b.wb->compareDialog();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->differences().size(), 2);
    QStringList listed;
    for (int row = 0; row < dialog->list()->count(); ++row)
        listed << dialog->list()->item(row)->text();
    QCOMPARE(listed.first(),
             QStringLiteral("块9不同：左00000000000000000000000000000000，右EE000000000000000000000"
                            "000000000"));
    // Marked in both maps, each cell saying what the other side holds.
    for (const CompareDialog::Side side : {CompareDialog::Left, CompareDialog::Right}) {
        CardMapModel *model = dialog->view(side)->mapModel();
        const QModelIndex differing = model->index(30, CardMapModel::FirstByteColumn + 4);
        QVERIFY(differing.data(CardMapModel::DifferentRole).toBool());
        QVERIFY(!model->index(30, CardMapModel::FirstByteColumn + 3)
                         .data(CardMapModel::DifferentRole)
                         .toBool());
        QVERIFY(!model->index(11, CardMapModel::FirstByteColumn)
                         .data(CardMapModel::DifferentRole)
                         .toBool());
        QCOMPARE(differing.data(Qt::AccessibleDescriptionRole).toString(),
                 side == CompareDialog::Left ? QStringLiteral("数据，右边的文件为77")
                                             : QStringLiteral("数据，左边的文件为00"));
    }
    // Choosing a difference brings both maps to it.
    dialog->list()->setCurrentRow(1);
    QCOMPARE(dialog->view(CompareDialog::Left)->currentBlock(), 30);
    QCOMPARE(dialog->view(CompareDialog::Right)->currentBlock(), 30);
    // The toolbar brings the same window back with its files, asking for none.
    dialog->hide();
    b.activate();
    b.fromToolBar("ActCompareFiles");
    QCOMPARE(b.wb->compareDialog(), dialog);
    QVERIFY(dialog->isVisible() && chosen.isEmpty());
    QCOMPARE(dialog->differences().size(), 2);
}

void TestWorkbench::tools()
{
    Bench b;
    b.fromToolBar("ActReadCard");
    b.wb->map()->showBlock(9);
    b.fromMenu("ToolsMenu", "ActValueBlock");
    auto *value = b.wb->findChild<ValueBlockDialog *>();
    QVERIFY(value && value->isVisible());
    value->value()->setValue(-2);
    value->address()->setValue(9);
    QCOMPARE(value->blockText()->text(), QStringLiteral("FEFFFFFF01000000FEFFFFFF09F609F6"));
    // The other way round, as it is typed; a block that is no value block says so.
    QTest::keyClick(value->blockText(), Qt::Key_Backspace);
    QVERIFY(!value->putButton()->isEnabled());
    QTest::keyClick(value->blockText(), Qt::Key_6);
    QCOMPARE(value->value()->value(), -2);
    value->blockText()->setText(QStringLiteral("0A000000F5FFFFFF0A00000009F609F6"));
    emit value->blockText()->textEdited(value->blockText()->text());
    QCOMPARE(value->value()->value(), 10);
    QCOMPARE(value->putButton()->text(), QStringLiteral("改入映像的块9(&P)"));
    value->putButton()->click();
    QCOMPARE(b.model()->index(9, CardMapModel::SummaryColumn).data().toString(),
             QStringLiteral("值块：10，地址9"));
    // Not into a trailer.
    b.wb->map()->showBlock(11);
    QVERIFY(!value->putButton()->isEnabled());

    b.fromMenu("ToolsMenu", "ActBcc");
    auto *bcc = b.wb->findChild<BccDialog *>();
    QVERIFY(bcc);
    QTest::keyClicks(bcc->uid(), QStringLiteral("11223344"));
    QCOMPARE(bcc->result()->text(), QStringLiteral("44"));
    bcc->uid()->setText(QStringLiteral("D23A4B"));
    QCOMPARE(bcc->result()->text(), QStringLiteral("请输入8位十六进制数字"));
}

void TestWorkbench::formatsTheSectorsItCanOpen()
{
    Bench b;
    const sim::Block lockedBlock = b.reader.card().block(20);
    // Asked first: "否" sends nothing.
    whenShown<FormatDialog>([](FormatDialog *dialog) { dialog->formatButton()->click(); });
    b.answers = {false};
    b.fromMenu("ToolsMenu", "ActFormat");
    QCOMPARE(b.questions.size(), 1);
    QVERIFY(b.port.written.isEmpty());

    // Every sector but one left out; the locked sector is skipped and named.
    int chosen = 0;
    whenShown<FormatDialog>([&](FormatDialog *dialog) {
        dialog->sectorBox(2)->setChecked(false);
        chosen = int(dialog->sectors().size());
        dialog->formatButton()->click();
    });
    b.answers = {true};
    b.fromMenu("ToolsMenu", "ActFormat");
    QCOMPARE(chosen, 15);
    QCOMPARE(b.wb->statusText(), QStringLiteral("格式化未完成：14个扇区已格式化，扇区5未格式化"));
    const sim::Block factoryTrailer{0xFF,
                                    0xFF,
                                    0xFF,
                                    0xFF,
                                    0xFF,
                                    0xFF,
                                    0xFF,
                                    0x07,
                                    0x80,
                                    0x69,
                                    0xFF,
                                    0xFF,
                                    0xFF,
                                    0xFF,
                                    0xFF,
                                    0xFF};
    QCOMPARE(b.reader.card().block(4), sim::Block{});
    QCOMPARE(b.reader.card().block(cardlayout::trailerOf(1)), factoryTrailer);
    QCOMPARE(b.reader.card().block(1), sim::Block{});
    QCOMPARE(b.reader.card().block(20), lockedBlock);
    // Block 0 is the maker's.
    QCOMPARE(b.reader.card().block(0)[0], quint8(0xD2));
}

void TestWorkbench::clonesAUidOntoACardThatTakesIt()
{
    sim::ReaderOptions options;
    options.uidWritable = true;
    Bench b(options);
    // Typed, its check byte shown; read from the card on the reader.
    QString said;
    whenShown<CloneUidDialog>([&](CloneUidDialog *dialog) {
        QVERIFY(!dialog->writeButton()->isEnabled());
        dialog->readButton()->click();
        QCOMPARE(dialog->uidEdit()->text(), QStringLiteral("D23A4B5C"));
        dialog->uidEdit()->setText(QStringLiteral("88112233"));
        QVERIFY(!dialog->writeButton()->isEnabled());
        dialog->uidEdit()->setText(QStringLiteral("11223344"));
        said = dialog->findChild<QLabel *>(QStringLiteral("CloneSaid"))->text();
        dialog->writeButton()->click();
    });
    b.fromMenu("ToolsMenu", "ActCloneUid");
    QCOMPARE(said, QStringLiteral("块0将以1122334444开始（卡号11223344，校验字节44）"));
    QCOMPARE(b.wb->statusText(), QStringLiteral("复制卡号完成：卡号为11223344"));
    QCOMPARE(b.reader.card().uid(), (sim::Uid{0x11, 0x22, 0x33, 0x44}));
    QCOMPARE(b.reader.card().block(0)[4], quint8(0x44));
    QCOMPARE(b.reader.card().block(0)[5], quint8(0x08));

    // A card whose own type bytes are not a 1K card's: asked, and "否" leaves it.
    sim::Block block0 = b.reader.card().block(0);
    block0[6] = 0x44;
    b.reader.card().setBlock(0, block0);
    b.questions.clear();
    b.answers = {false};
    whenShown<CloneUidDialog>([](CloneUidDialog *dialog) {
        dialog->uidEdit()->setText(QStringLiteral("55667788"));
        dialog->writeButton()->click();
    });
    b.fromMenu("ToolsMenu", "ActCloneUid");
    QCOMPARE(b.questions.size(), 1);
    QVERIFY2(b.questions.first().contains(QStringLiteral("ATQA")), qPrintable(b.questions.first()));
    QCOMPARE(b.reader.card().uid(), (sim::Uid{0x11, 0x22, 0x33, 0x44}));
    QVERIFY(b.wb->statusText().startsWith(QStringLiteral("复制卡号未完成")));
    // "是" writes it all the same.
    b.answers = {true};
    whenShown<CloneUidDialog>([](CloneUidDialog *dialog) {
        dialog->uidEdit()->setText(QStringLiteral("55667788"));
        dialog->writeButton()->click();
    });
    b.fromMenu("ToolsMenu", "ActCloneUid");
    QCOMPARE(b.reader.card().uid(), (sim::Uid{0x55, 0x66, 0x77, 0x88}));
    QCOMPARE(b.wb->statusText(), QStringLiteral("复制卡号完成：卡号为55667788"));
}

void TestWorkbench::exportsTheKeys_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("key file") << "card.keys";
    QTest::newRow("-key.bin") << "card-key.bin";
}

void TestWorkbench::exportsTheKeys()
{
    QFETCH(QString, name);
    Bench b;
    QVERIFY(!b.wb->action("ActExportKeys")->isEnabled());
    b.fromToolBar("ActReadCard");
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    filechooser::setHook([&](filechooser::Mode, const QString &, const QString &) { return path; });
    const auto restoreHook = qScopeGuard([] { filechooser::setHook({}); });
    b.fromMenu("FileMenu", "ActExportKeys");
    QString error;
    const std::optional<keyfile::Contents> back = keyfile::loadContents(path, error);
    QVERIFY2(back, qPrintable(error));
    // The keys found, each once in a key file; every sector's in place in a -key.bin, the
    // locked sector's as zeros, and said so.
    QVERIFY(back->keys.contains(key("A0A1A2A3A4A5")));
    QVERIFY(back->keys.contains(key("B0B1B2B3B4B5")));
    QVERIFY(back->keys.contains(key("FFFFFFFFFFFF")));
    QVERIFY(!back->keys.contains(lockedA));
    if (keyfile::binaryName(path)) {
        QCOMPARE(back->bySector[1].keyA, std::optional<Key>(key("A0A1A2A3A4A5")));
        QCOMPARE(back->bySector[1].keyB, std::optional<Key>(key("B0B1B2B3B4B5")));
        QVERIFY(b.wb->logLines().contains(
                QStringLiteral("2个未知的密码在card-key.bin中写为000000000000")));
    } else {
        QCOMPARE(back->keys.size(), 3);
    }
    QCOMPARE(b.wb->statusText(), QStringLiteral("已导出30个密码到%1").arg(name));
}

void TestWorkbench::everyCellAndControlSpeaks()
{
    Bench b;
    b.fromToolBar("ActReadCard");
    b.wb->map()->showBlock(cardlayout::trailerOf(1));

    // Every control a screen reader finds on the window has a name: with each pane in front,
    // and the decoding of each kind of block.
    const auto walk = [&](QStringList &met, QWidget *root = nullptr) {
        QList<QAccessibleInterface *> nodes{
                QAccessible::queryAccessibleInterface(root ? root : b.wb)};
        QStringList unnamed;
        while (!nodes.isEmpty()) {
            QAccessibleInterface *node = nodes.takeFirst();
            if (!node || node->state().invisible)
                continue;
            const auto *widget = qobject_cast<const QWidget *>(node->object());
            if (node->state().focusable && !(widget && widget->focusProxy())) {
                QString name = node->text(QAccessible::Name);
                if (name.isEmpty() && node->role() == QAccessible::ComboBox) {
                    for (const auto &[label, relation] : node->relations(QAccessible::Label))
                        name = label->text(QAccessible::Name);
                }
                if (name.isEmpty())
                    unnamed << QStringLiteral("%1 (%2)")
                                       .arg(widget ? widget->objectName() : QString())
                                       .arg(node->role());
                else if (widget)
                    met << widget->objectName();
            }
            // A table's cells are looked at one by one below, a list's items while it is open.
            if (node->role() != QAccessible::ComboBox && node->role() != QAccessible::Table) {
                for (int i = 0; i < node->childCount(); ++i)
                    nodes.append(node->child(i));
            }
        }
        return unnamed;
    };
    auto *side = b.wb->findChild<QTabWidget *>(QStringLiteral("SidePanes"));
    QStringList met;
    for (const int block : {cardlayout::trailerOf(1), 0, 4}) {
        b.wb->map()->showBlock(block);
        const QStringList unnamed = walk(met);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
    }
    side->setCurrentIndex(1);
    const QStringList unnamed = walk(met);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
    side->setCurrentIndex(0);
    // And the windows of the jobs and tools.
    RestorePlanDialog plan(b.wb->document().image(), {}, cardlayout::BlockCount, b.wb);
    CompareDialog compare(b.wb);
    ValueBlockDialog value(b.wb);
    BccDialog bcc(b.wb);
    FormatDialog format(b.wb);
    CloneUidDialog clone(Uid{1, 2, 3, 4}, b.wb);
    for (QWidget *dialog :
         std::initializer_list<QWidget *>{&plan, &compare, &value, &bcc, &format, &clone}) {
        dialog->show();
        const QStringList unnamedThere = walk(met, dialog);
        QVERIFY2(unnamedThere.isEmpty(),
                 qPrintable(dialog->objectName() + QStringLiteral(": ")
                            + unnamedThere.join(QStringLiteral(", "))));
        dialog->hide();
    }
    for (const char *name : {"PlanTable",
                             "PlanTrailers",
                             "PlanBlock0",
                             "PlanWrite",
                             "CompareLeft",
                             "CompareOpenRight",
                             "CompareList",
                             "ValueValue",
                             "ValueAddress",
                             "ValueBlockHex",
                             "BccUid",
                             "BccResult"})
        QVERIFY2(met.contains(QLatin1String(name)), name);
    for (const char *name : {"CardMap",
                             "WorkbenchLog",
                             "BlockHex",
                             "BlockApply",
                             "DecodedValue",
                             "DecodedAddress",
                             "DecodedUid",
                             "DecodedCheckByte",
                             "DecodedSak",
                             "DecodedAtqa",
                             "DataConditions",
                             "TrailerConditions",
                             "AccessCondition0",
                             "AccessCondition3",
                             "AccessApply",
                             "KeysTable"})
        QVERIFY2(met.contains(QLatin1String(name)), name);

    // Every cell of the map: its block, byte and value by name, what it is by description.
    QAccessibleInterface *map = QAccessible::queryAccessibleInterface(b.wb->map());
    QCOMPARE(map->text(QAccessible::Name), QStringLiteral("卡片映像"));
    QAccessibleTableInterface *table = map->tableInterface();
    QVERIFY(table);
    QCOMPARE(table->rowCount(), cardlayout::BlockCount);
    QCOMPARE(table->columnCount(), int(CardMapModel::ColumnCount));
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int column = 0; column < table->columnCount(); ++column) {
            QAccessibleInterface *cell = table->cellAt(row, column);
            QVERIFY(cell);
            QVERIFY2(!cell->text(QAccessible::Name).isEmpty(),
                     qPrintable(QStringLiteral("row %1 column %2").arg(row).arg(column)));
        }
    }
    const auto spoken = [&](int block, int column) {
        QAccessibleInterface *cell = table->cellAt(block, column);
        return cell->text(QAccessible::Name) + QStringLiteral(" / ")
               + cell->text(QAccessible::Description);
    };
    QCOMPARE(spoken(7, CardMapModel::FirstByteColumn), QStringLiteral("块7 字节0：A0 / 密码A"));
    QCOMPARE(spoken(7, CardMapModel::FirstByteColumn + 7), QStringLiteral("块7 字节7：37 / 控制位"));
    QCOMPARE(spoken(4, CardMapModel::FirstByteColumn + 13),
             QStringLiteral("块4 字节13：FB / 值块地址"));
    QCOMPARE(spoken(21, CardMapModel::FirstByteColumn), QStringLiteral("块21 字节0：未知 / 未知"));
    QCOMPARE(spoken(0, CardMapModel::FirstByteColumn + 4),
             QStringLiteral("块0 字节4：FF / 校验字节"));
    QCOMPARE(table->cellAt(4, CardMapModel::SummaryColumn)->text(QAccessible::Name),
             QStringLiteral("块4 说明：值块：100，地址4"));
    // Reached by keyboard: the arrows go from cell to cell and past the bytes.
    b.wb->map()->setFocus();
    b.wb->map()->setCurrentIndex(b.model()->index(4, CardMapModel::FirstByteColumn + 15));
    QTest::keyClick(b.wb->map(), Qt::Key_Right);
    QCOMPARE(b.wb->map()->currentIndex().column(), int(CardMapModel::AsciiColumn));
    QTest::keyClick(b.wb->map(), Qt::Key_Down);
    QCOMPARE(b.wb->map()->currentIndex().row(), 5);

    // The decoding pane's tables and the editor's lists say what they are.
    QTableWidget *data = b.wb->decodePane()->dataTable();
    QCOMPARE(data->item(0, 2)->data(Qt::AccessibleTextRole).toString(),
             QStringLiteral("块4 读：A或B"));
    QCOMPARE(QAccessible::queryAccessibleInterface(data)->text(QAccessible::Name),
             QStringLiteral("数据块的控制条件"));
    QComboBox *list = b.wb->decodePane()->accessEditor()->conditionList(1);
    bool labelled = false;
    for (const auto &[label, relation] :
         QAccessible::queryAccessibleInterface(list)->relations(QAccessible::Label))
        labelled = labelled || label->text(QAccessible::Name) == QStringLiteral("块5：");
    QVERIFY(labelled);
    QCOMPARE(b.wb->keysPane()->table()->item(1, 0)->data(Qt::AccessibleTextRole).toString(),
             QStringLiteral("扇区1 密码A：A0A1A2A3A4A5"));
}

void TestWorkbench::aloneItOpensThePortItself()
{
    // On a port of its own: COM1 at the start, the link test, and what the status bar says.
    sim::Reader reader;
    VirtualPump pump;
    FakeSerialPort port(pump, &reader);
    ReaderLink link(port, pump);
    OperationGuard guard;
    KeyMemory memory;
    QStringList notices;
    noticebox::setHook([&](const QString &text, const QString &) { notices << text; });
    const auto restoreHook = qScopeGuard([] { noticebox::setHook({}); });
    {
        WorkbenchWindow wb({link, guard, memory, nullptr, true});
        wb.show();
        QTRY_VERIFY(wb.started());
        QCOMPARE(port.openAttempts, QStringList{QStringLiteral("COM1")});
        QCOMPARE(testframes::hex(port.written.first()), QStringLiteral("03 12 00 15"));
        QCOMPARE(wb.findChild<QLabel *>(QStringLiteral("Connection"))->text(),
                 QStringLiteral("已连接"));
        QVERIFY(wb.action("ActPort1")->isChecked());
        // The device goes away and comes back: "未连接", then the link test again.
        port.vanish();
        QCOMPARE(wb.findChild<QLabel *>(QStringLiteral("Connection"))->text(),
                 QStringLiteral("未连接"));
        port.clearWritten();
        port.available.insert(QStringLiteral("COM1"));
        // Looked for again every second, on the virtual clock; the link test once it is back.
        pump.idle(1500);
        QTRY_COMPARE(wb.findChild<QLabel *>(QStringLiteral("Connection"))->text(),
                     QStringLiteral("已连接"));
        QCOMPARE(testframes::hex(port.written.first()), QStringLiteral("03 12 00 15"));
        // Another port that does not open says so, as the described window does.
        wb.action("ActPort2")->trigger();
        QCOMPARE(port.openAttempts.last(), QStringLiteral("COM2"));
        QCOMPARE(notices, QStringList{QStringLiteral("不能打开端口！")});
        QCOMPARE(wb.findChild<QLabel *>(QStringLiteral("Connection"))->text(),
                 QStringLiteral("未连接"));
        QVERIFY(wb.statusText().contains(QStringLiteral("/dev/ttyS0")));
        wb.close();
        QVERIFY(!port.isOpen());
    }
    // The port chosen is the one the next start opens.
    port.available.insert(QStringLiteral("COM2"));
    port.openAttempts.clear();
    WorkbenchWindow again({link, guard, memory, nullptr, true});
    again.show();
    QTRY_VERIFY(again.started());
    QCOMPARE(port.openAttempts, QStringList{QStringLiteral("COM2")});
}

namespace {
// The real serial layer, counting the frames the program writes.
class CountingPort : public DeviceSerialPort
{
public:
    bool write(const quint8 *data, quint16 count) override
    {
        ++writes;
        return DeviceSerialPort::write(data, count);
    }
    int writes = 0;
};
} // namespace

void TestWorkbench::keySearchMovesAndStopsOverThePty()
{
    // Sector 2 on the last of 300 keys, at the reader's own pace: a search of some 16 s.
    QTemporaryDir dir;
    sim::Card card;
    QList<Key> keys;
    for (int i = 0; i < 300; ++i)
        keys.append(Key{0x10, 0x20, 0x30, 0x40, quint8(i >> 8), quint8(i)});
    card.setBlock(cardlayout::trailerOf(2),
                  sim::Card::makeTrailer(sim::Key{keys.last()},
                                         sim::AccessConditions({0, 0, 0, 3}),
                                         sim::Key{keys.last()}));
    const QString image = dir.filePath(QStringLiteral("card.mct"));
    QString error;
    QVERIFY(imageOf(card).save(image, error));
    const QString keyFile = dir.filePath(QStringLiteral("keys.dic"));
    QFile file(keyFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    for (const Key &k : keys)
        file.write(QByteArray(reinterpret_cast<const char *>(k.data()), 6).toHex() + '\n');
    file.close();

    SimProcess sim(
            {QStringLiteral("--baud"), QStringLiteral("9600"), QStringLiteral("--image"), image});
    qputenv("MIFARE_RW_COM1", sim.devicePath().toLocal8Bit());
    CountingPort port;
    EventLoopPump pump;
    ReaderLink link(port, pump);
    OperationGuard guard;
    KeyMemory memory;
    WorkbenchWindow wb({link, guard, memory, nullptr, true});
    wb.show();
    QTRY_VERIFY_WITH_TIMEOUT(wb.started(), 5000);
    QCOMPARE(wb.findChild<QLabel *>(QStringLiteral("Connection"))->text(), QStringLiteral("已连接"));
    filechooser::setHook(
            [&](filechooser::Mode, const QString &, const QString &) { return keyFile; });
    const auto restoreHook = qScopeGuard([] { filechooser::setHook({}); });
    wb.chooseKeyFile();

    // F5 from the map, as a keyboard user starts it.
    auto *progress = wb.findChild<QProgressBar *>(QStringLiteral("Progress"));
    auto *timeLeft = wb.findChild<QLabel *>(QStringLiteral("TimeLeft"));
    auto *stop = wb.findChild<QPushButton *>(QStringLiteral("StopButton"));
    QList<int> values;
    int writesAtStop = -1;
    QTimer watch;
    watch.setInterval(50);
    connect(&watch, &QTimer::timeout, &wb, [&] {
        if (!wb.statusText().contains(QStringLiteral("找密码")) || writesAtStop >= 0)
            return;
        if (values.isEmpty() || values.last() != progress->value())
            values << progress->value();
        if (values.size() < 3)
            return;
        QVERIFY(timeLeft->text().startsWith(QStringLiteral("还需约")));
        QVERIFY(stop->isVisible() && stop->isEnabled());
        writesAtStop = port.writes;
        QTest::mouseClick(stop, Qt::LeftButton);
    });
    watch.start();
    wb.map()->setFocus();
    QTest::keyClick(wb.map(), Qt::Key_F5);
    QTRY_VERIFY_WITH_TIMEOUT(writesAtStop >= 0 && !wb.runner().running(), 30000);
    watch.stop();
    // The bar moved with the search, and the search ended within one exchange.
    QVERIFY(values.at(0) < values.at(1) && values.at(1) < values.at(2));
    QCOMPARE(progress->maximum(), 2 * int(KeySearch::wellKnownKeys().size() + keys.size()));
    QVERIFY2(port.writes - writesAtStop <= 1,
             qPrintable(QString::number(port.writes - writesAtStop)));
    QCOMPARE(wb.statusText(), QStringLiteral("已停止"));
    QVERIFY(!stop->isVisible());
    wb.close();
}

void TestWorkbench::theProgramOpensItAlone()
{
    // `mifare-rw --workbench` is in its help, and opens the workbench alone on COM1.
    QProcess help;
    help.start(QStringLiteral(PROGRAM_PATH), {QStringLiteral("--help")});
    QVERIFY(help.waitForFinished(5000));
    QVERIFY(QString::fromUtf8(help.readAllStandardOutput()).contains(QStringLiteral("--workbench")));

    SimProcess sim;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MIFARE_RW_COM1"), sim.devicePath());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_settings.path());
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(PROGRAM_PATH), {QStringLiteral("--workbench")});
    QVERIFY(program.waitForStarted(5000));
    // The link test, then the beep that says the reader answered.
    const QString linkTest = QStringLiteral("03 12 00 15");
    const QString beep = testframes::framedHex(QStringLiteral("02 13"));
    QTRY_VERIFY_WITH_TIMEOUT(sim.received().contains(beep), 10000);
    QCOMPARE(sim.received().first(), linkTest);
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(5000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

QTEST_MAIN(TestWorkbench)
#include "tst_workbench.moc"
