#include "workbench/workbenchwindow.h"

#include "card/block0.h"
#include "card/filecheck.h"
#include "card/keyfile.h"
#include "card/keymemory.h"
#include "link/openfailure.h"
#include "link/readerlink.h"
#include "link/serialport.h"
#include "text/hextext.h"
#include "widgets/announcer.h"
#include "widgets/filechooser.h"
#include "widgets/noticebox.h"
#include "widgets/operationguard.h"
#include "widgets/repaintthrottle.h"
#include "workbench/bccdialog.h"
#include "workbench/cardjobrunner.h"
#include "workbench/cardmapview.h"
#include "workbench/cloneuiddialog.h"
#include "workbench/comparedialog.h"
#include "workbench/decodepane.h"
#include "workbench/formatdialog.h"
#include "workbench/keyspane.h"
#include "workbench/mapfile.h"
#include "workbench/restoreplandialog.h"
#include "workbench/valueblockdialog.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>

namespace mifare {

namespace {

namespace text {
const QString title = QStringLiteral("Mifare 整卡工具");
const QString titleWithFile = QStringLiteral("%1[*] – Mifare 整卡工具");
const QString untitled = QStringLiteral("未保存的映像");
const QString fileMenu = QStringLiteral("文件(&F)");
const QString editMenu = QStringLiteral("编辑(&E)");
const QString cardMenu = QStringLiteral("卡(&C)");
const QString toolsMenu = QStringLiteral("工具(&T)");
const QString helpMenu = QStringLiteral("帮助(&H)");
const QString recentMenu = QStringLiteral("最近的文件(&R)");
const QString portMenu = QStringLiteral("端口(&P)");
const QString noRecent = QStringLiteral("（无）");
const QString recentItem = QStringLiteral("&%1 %2");
const QString toolBar = QStringLiteral("工具栏");
const QString open = QStringLiteral("打开(&O)…");
const QString openTip = QStringLiteral("把卡映像文件打开到卡片映像中");
const QString save = QStringLiteral("保存(&S)");
const QString saveTip = QStringLiteral("把卡片映像保存到它的文件");
const QString saveAs = QStringLiteral("另存为(&A)…");
const QString saveAsTip = QStringLiteral("把卡片映像存为.mct、.mfd、.bin、.eml或.json文件");
const QString closeWindow = QStringLiteral("关闭窗口(&W)");
const QString undo = QStringLiteral("撤销(&U)");
const QString redo = QStringLiteral("重做(&R)");
const QString readCard = QStringLiteral("读卡(&R)");
const QString readCardTip = QStringLiteral("读出整张卡，放入卡片映像");
const QString writeCard = QStringLiteral("写卡(&W)…");
const QString writeCardTip = QStringLiteral("先显示写入计划，再把卡片映像写到卡上");
const QString compareCard = QStringLiteral("与卡比较(&C)");
const QString compareCardTip = QStringLiteral("把卡与卡片映像逐块比较，标出不同的块");
const QString stop = QStringLiteral("停止(&S)");
const QString stopTip = QStringLiteral("在下一个扇区前，或找密码时在两个密码之间停止");
const QString wellKnownKeys = QStringLiteral("试常用密码(&D)");
const QString keyFile = QStringLiteral("密码文件(&K)…");
const QString keyFileIn = QStringLiteral("密码文件(&K)…（%1）");
const QString dropKeyFile = QStringLiteral("不用密码文件(&N)");
const QString compareFiles = QStringLiteral("比较两个文件(&F)…");
const QString compareFilesTip = QStringLiteral("把两个卡映像文件并排比较");
const QString valueTool = QStringLiteral("值块编码与解码(&V)…");
const QString format = QStringLiteral("格式化卡(&M)…");
const QString formatTip = QStringLiteral("把所选扇区恢复为出厂状态，密码未知的扇区跳过");
const QString cloneUid = QStringLiteral("复制卡号(&U)…");
const QString cloneUidTip = QStringLiteral("把卡号写进一张可改卡号的卡的块0");
const QString exportKeys = QStringLiteral("导出密码(&K)…");
const QString exportKeysTip = QStringLiteral("把各扇区已知的密码存为密码文件或-key.bin");
const QString exportCaption = QStringLiteral("导出密码");
const QString exportFilter = QStringLiteral(
        "密码文件，每行一个密码 (*.keys *.dic *.txt);;Proxmark3 密码文件，先全部密码A再全部密码B "
        "(*-key.bin *.bin)");
const QString exported = QStringLiteral("已导出%1个密码到%2");
const QString exportedZeros = QStringLiteral("%1个未知的密码在%2中写为000000000000");
const QString formatName = QStringLiteral("格式化");
const QString formatQuestion = QStringLiteral(
        "所选%1个扇区的数据和密码将恢复为出厂状态，卡上原有的内容不能恢复。\n确定要格式化吗？");
const QString formatDone = QStringLiteral("格式化完成：%1个扇区");
const QString formatPartly = QStringLiteral("格式化未完成：%1个扇区已格式化，扇区%2未格式化");
const QString formatNotDone = QStringLiteral("格式化未完成：%1");
const QString readUidName = QStringLiteral("读卡号");
const QString cloneName = QStringLiteral("复制卡号");
const QString cloneDone = QStringLiteral("复制卡号完成：卡号为%1");
const QString cloneNotDone = QStringLiteral("复制卡号未完成：%1");
const QString cloneForce = QStringLiteral(
        "%1\n可改卡号的卡写入这样的块0后将再也寻不到。\n仍要写入吗？");
const QString bccTool = QStringLiteral("BCC计算(&B)…");
const QString about = QStringLiteral("关于整卡工具(&A)");
const QString aboutText = QStringLiteral(
        "Mifare 整卡工具 V%1\n\n读出整张卡、编辑卡片映像、与卡或文件比较、把映像写到卡上。\n"
        "程序开发：TALMIRA");
const QString mapName = QStringLiteral("卡片映像");
const QString logName = QStringLiteral("记录");
const QString decodeTab = QStringLiteral("解码");
const QString decodeName = QStringLiteral("所选块的解码");
const QString keysTab = QStringLiteral("密码");
const QString sideName = QStringLiteral("所选块的说明和各扇区的密码");
const QString progressName = QStringLiteral("进度");
const QString timeLeftName = QStringLiteral("剩余时间");
const QString stopButton = QStringLiteral("停止");
const QString connected = QStringLiteral("已连接");
const QString notConnected = QStringLiteral("未连接");
const QString cannotOpenPort = QStringLiteral("不能打开端口！");
const QString secondsLeft = QStringLiteral("还需约%1秒");
const QString minutesLeft = QStringLiteral("还需约%1分%2秒");
const QString card = QStringLiteral("卡：%1 %2");
const QString readName = QStringLiteral("读卡");
const QString writeName = QStringLiteral("写卡");
const QString compareName = QStringLiteral("与卡比较");
const QString busy = QStringLiteral("读写器正忙，请等当前的操作结束");
const QString readDone = QStringLiteral("读卡完成：16个扇区都已读出");
const QString readPartly = QStringLiteral("读卡未完成：读出%1个扇区，%2个扇区未读出");
const QString readNothing = QStringLiteral("读卡未完成：没有读出任何扇区");
const QString readEdit = QStringLiteral("读卡");
const QString writeDone = QStringLiteral("写卡完成：写入%1个块");
const QString writeNotDone = QStringLiteral("写卡未完成：%1");
const QString compareSame = QStringLiteral("与卡比较：相同");
const QString compareDiffers = QStringLiteral("与卡比较：%1个块不同，%2个扇区未比较");
const QString compareNotDone = QStringLiteral("与卡比较未完成：%1");
const QString stopped = QStringLiteral("已停止");
const QString editBlock = QStringLiteral("改块%1");
const QString editAccess = QStringLiteral("改扇区%1的控制条件");
const QString valueEdit = QStringLiteral("值块改入块%1");
const QString opened = QStringLiteral("已打开%1");
const QString savedAs = QStringLiteral("已保存到%1");
const QString cannotSave = QStringLiteral("不能保存文件！\n%1");
const QString openCaption = QStringLiteral("打开卡映像");
const QString saveCaption = QStringLiteral("卡片映像另存为");
const QString keyFileCaption = QStringLiteral("密码文件");
const QString keyFiles = QStringLiteral(
        "密码文件 (*.keys *.dic *.txt *.bin);;卡映像 (*.mfd *.bin *.dump *.mct *.eml *.json "
        "*.nfc);;所有文件 (*)");
const QString keysLoaded = QStringLiteral("密码文件%1：%2个密码");
const QString unsaved = QStringLiteral("卡片映像有未保存的修改。\n关闭前要保存吗？");
const QString unsavedOpen = QStringLiteral("卡片映像有未保存的修改。\n打开另一个文件前要保存吗？");
const QString lossyForm = QStringLiteral(
        "扇区%1在映像中不完整，.%2文件不能表示未知的字节：这些扇区将整个写为0，未知的密码写为0，"
        "读回时是未知的扇区。\n存为.mct可以保留已知的部分。仍要保存吗？");
const QString largerCard = QStringLiteral(
        "卡片映像是更大的卡的，%1中只写得下扇区0–15：其余的扇区不会保存，"
        "这个文件原有的也将丢失。\n仍要保存吗？");
const QString sectorsJoin = QStringLiteral("、");
} // namespace text

constexpr int MaxRecent = 8;
constexpr int LogRepaintMs = 200;
const QString settingsOrganization = QStringLiteral("mifare-rw");
const QString settingsApplication = QStringLiteral("workbench");

QIcon themed(const char *name, QStyle::StandardPixmap fallback)
{
    return QIcon::fromTheme(QLatin1String(name), QApplication::style()->standardIcon(fallback));
}

QString timeLeft(int seconds)
{
    if (seconds < 0)
        return {};
    if (seconds < 60)
        return text::secondsLeft.arg(seconds);
    return text::minutesLeft.arg(seconds / 60).arg(seconds % 60);
}

} // namespace

WorkbenchWindow::WorkbenchWindow(WorkbenchContext context, QWidget *parent)
    : QMainWindow(parent)
    , m_ctx(context)
    , m_card(m_ctx.link, *this)
{
    setObjectName(QStringLiteral("WorkbenchWindow"));
    setWindowFlag(Qt::Window);
    // The desktop's font, not the described window's 12 pixels that the program sets for it;
    // the menus and boxes of this window take it from here.
    setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    m_runner = new CardJobRunner(m_ctx, m_card, *this, this);
    createActions();
    createMenus();
    createToolBar();
    createCentral();
    createStatusBar();

    connect(&m_document, &CardDocument::changed, this, &WorkbenchWindow::documentChanged);
    connect(&m_document, &CardDocument::sectorsChanged, this, &WorkbenchWindow::documentChanged);
    connect(&m_document, &CardDocument::pathChanged, this, &WorkbenchWindow::updateTitle);
    connect(&m_document.undoStack(), &QUndoStack::cleanChanged, this, &WorkbenchWindow::updateTitle);
    connect(&m_document, &CardDocument::differencesChanged, this, [this] {
        m_model.setDifferences(m_document.differences(), CardMapModel::OtherSide::Card);
    });
    const auto blockEdit = [this](int block, const Block &data, quint16 mask) {
        takeEdit(block, data, mask, text::editBlock.arg(block));
    };
    connect(&m_model, &CardMapModel::blockEdited, this, blockEdit);
    connect(m_decode, &DecodePane::blockEdited, this, blockEdit);
    connect(m_decode,
            &DecodePane::accessEdited,
            this,
            [this](int block, const Block &data, quint16 mask) {
                takeEdit(block, data, mask, text::editAccess.arg(cardlayout::sectorOf(block)));
            });
    connect(m_map, &CardMapView::currentBlockChanged, this, [this](int block) {
        m_decode->showBlock(block);
        if (m_valueTool)
            m_valueTool->setTargetBlock(block);
    });

    connect(&m_ctx.guard, &OperationGuard::busyChanged, this, &WorkbenchWindow::updateActions);
    connect(m_runner, &CardJobRunner::started, this, &WorkbenchWindow::jobStarted);
    connect(m_runner, &CardJobRunner::progress, this, &WorkbenchWindow::showProgress);
    connect(m_runner, &CardJobRunner::finished, this, &WorkbenchWindow::jobFinished);
    connect(&m_ctx.link, &ReaderLink::connectionChanged, this, [this](bool linked) {
        m_connection->setText(linked ? text::connected : text::notConnected);
    });
    if (m_ctx.ownsPort) {
        // Queued: the serial layer is still in the middle of reopening when it says so.
        connect(&m_ctx.link,
                &ReaderLink::portReopened,
                this,
                &WorkbenchWindow::relink,
                Qt::QueuedConnection);
    }

    restoreSettings();
    documentChanged();
    updateTitle();
    updateActions();
}

WorkbenchWindow::~WorkbenchWindow() = default;

void WorkbenchWindow::createActions()
{
    const struct
    {
        const char *name;
        QString text;
        QKeySequence shortcut;
        QIcon icon;
        void (WorkbenchWindow::*slot)();
        QString tip;
    } table[] = {
            {"ActOpen",
             text::open,
             QKeySequence::Open,
             themed("document-open", QStyle::SP_DialogOpenButton),
             &WorkbenchWindow::openChosen,
             text::openTip},
            {"ActSave",
             text::save,
             QKeySequence::Save,
             themed("document-save", QStyle::SP_DialogSaveButton),
             &WorkbenchWindow::save,
             text::saveTip},
            {"ActSaveAs",
             text::saveAs,
             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
             themed("document-save-as", QStyle::SP_DialogSaveButton),
             &WorkbenchWindow::saveAs,
             text::saveAsTip},
            {"ActCloseWindow",
             text::closeWindow,
             QKeySequence(Qt::CTRL | Qt::Key_W),
             QIcon(),
             nullptr,
             QString()},
            {"ActReadCard",
             text::readCard,
             QKeySequence(Qt::Key_F5),
             themed("go-down", QStyle::SP_ArrowDown),
             &WorkbenchWindow::readCard,
             text::readCardTip},
            {"ActWriteCard",
             text::writeCard,
             QKeySequence(Qt::Key_F6),
             themed("go-up", QStyle::SP_ArrowUp),
             &WorkbenchWindow::writeCard,
             text::writeCardTip},
            {"ActCompareCard",
             text::compareCard,
             QKeySequence(Qt::Key_F7),
             themed("edit-find", QStyle::SP_FileDialogContentsView),
             &WorkbenchWindow::compareCard,
             text::compareCardTip},
            {"ActStop",
             text::stop,
             QKeySequence(Qt::Key_Escape),
             themed("process-stop", QStyle::SP_BrowserStop),
             &WorkbenchWindow::stop,
             text::stopTip},
            {"ActKeyFile",
             text::keyFile,
             QKeySequence(),
             QIcon(),
             &WorkbenchWindow::chooseKeyFile,
             QString()},
            {"ActDropKeyFile",
             text::dropKeyFile,
             QKeySequence(),
             QIcon(),
             &WorkbenchWindow::dropKeyFile,
             QString()},
            {"ActCompareFiles",
             text::compareFiles,
             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D),
             themed("view-dual", QStyle::SP_FileDialogDetailedView),
             &WorkbenchWindow::compareFiles,
             text::compareFilesTip},
            {"ActFormat",
             text::format,
             QKeySequence(),
             QIcon(),
             &WorkbenchWindow::formatCard,
             text::formatTip},
            {"ActCloneUid",
             text::cloneUid,
             QKeySequence(),
             QIcon(),
             &WorkbenchWindow::cloneUid,
             text::cloneUidTip},
            {"ActExportKeys",
             text::exportKeys,
             QKeySequence(),
             QIcon(),
             &WorkbenchWindow::exportKeys,
             text::exportKeysTip},
            {"ActValueBlock",
             text::valueTool,
             QKeySequence(),
             QIcon(),
             &WorkbenchWindow::showValueBlockTool,
             QString()},
            {"ActBcc",
             text::bccTool,
             QKeySequence(),
             QIcon(),
             &WorkbenchWindow::showBccTool,
             QString()},
            {"ActAbout", text::about, QKeySequence(), QIcon(), &WorkbenchWindow::showAbout, QString()},
    };
    for (const auto &entry : table) {
        auto *act = new QAction(entry.icon, entry.text, this);
        act->setObjectName(QLatin1String(entry.name));
        act->setShortcut(entry.shortcut);
        if (!entry.tip.isEmpty()) {
            act->setStatusTip(entry.tip);
            act->setToolTip(entry.tip);
        }
        // Queued: a card job pumps events while it waits, and must not run inside the handler
        // of a menu or a key press.
        if (entry.slot)
            connect(act, &QAction::triggered, this, entry.slot, Qt::QueuedConnection);
        addAction(act);
    }
    connect(action("ActCloseWindow"), &QAction::triggered, this, &QWidget::close);

    auto *wellKnown = new QAction(text::wellKnownKeys, this);
    wellKnown->setObjectName(QStringLiteral("ActWellKnownKeys"));
    wellKnown->setCheckable(true);
    wellKnown->setChecked(true);
    connect(wellKnown, &QAction::toggled, this, [this](bool on) { m_runner->setWellKnownKeys(on); });
    addAction(wellKnown);

    QAction *undoAction = m_document.undoStack().createUndoAction(this, text::undo);
    undoAction->setObjectName(QStringLiteral("ActUndo"));
    undoAction->setShortcut(QKeySequence::Undo);
    undoAction->setIcon(themed("edit-undo", QStyle::SP_ArrowBack));
    addAction(undoAction);
    QAction *redoAction = m_document.undoStack().createRedoAction(this, text::redo);
    redoAction->setObjectName(QStringLiteral("ActRedo"));
    // Ctrl+Y besides the desktop's own, as many editors take it.
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    if (!redoKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_Y)))
        redoKeys.append(QKeySequence(Qt::CTRL | Qt::Key_Y));
    redoAction->setShortcuts(redoKeys);
    redoAction->setIcon(themed("edit-redo", QStyle::SP_ArrowForward));
    addAction(redoAction);

    if (m_ctx.ownsPort) {
        m_ports = new QActionGroup(this);
        for (int i = 0; i < 4; ++i) {
            auto *port = new QAction(QStringLiteral("COM%1").arg(i + 1), m_ports);
            port->setObjectName(QStringLiteral("ActPort%1").arg(i + 1));
            port->setCheckable(true);
            connect(port, &QAction::triggered, this, [this, i] {
                if (i != m_portIndex)
                    connectPort(i);
            });
        }
    }
}

CompareDialog *WorkbenchWindow::compareDialog() const
{
    return m_compare;
}

QAction *WorkbenchWindow::action(const char *name) const
{
    return findChild<QAction *>(QLatin1String(name));
}

void WorkbenchWindow::createMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MenuBar"));
    const auto menu = [bar](const QString &title, const char *name) {
        QMenu *m = bar->addMenu(title);
        m->setObjectName(QLatin1String(name));
        m->setAttribute(Qt::WA_WindowPropagation);
        return m;
    };
    QMenu *file = menu(text::fileMenu, "FileMenu");
    file->addAction(action("ActOpen"));
    m_recentMenu = file->addMenu(text::recentMenu);
    m_recentMenu->setObjectName(QStringLiteral("RecentMenu"));
    m_recentMenu->setAttribute(Qt::WA_WindowPropagation);
    file->addSeparator();
    file->addAction(action("ActSave"));
    file->addAction(action("ActSaveAs"));
    file->addAction(action("ActExportKeys"));
    file->addSeparator();
    file->addAction(action("ActCloseWindow"));

    QMenu *edit = menu(text::editMenu, "EditMenu");
    edit->addAction(action("ActUndo"));
    edit->addAction(action("ActRedo"));

    QMenu *card = menu(text::cardMenu, "CardMenu");
    card->addAction(action("ActReadCard"));
    card->addAction(action("ActWriteCard"));
    card->addAction(action("ActCompareCard"));
    card->addAction(action("ActStop"));
    card->addSeparator();
    card->addAction(action("ActWellKnownKeys"));
    card->addAction(action("ActKeyFile"));
    card->addAction(action("ActDropKeyFile"));
    if (m_ports) {
        card->addSeparator();
        QMenu *ports = card->addMenu(text::portMenu);
        ports->setObjectName(QStringLiteral("PortMenu"));
        ports->setAttribute(Qt::WA_WindowPropagation);
        ports->addActions(m_ports->actions());
    }

    QMenu *tools = menu(text::toolsMenu, "ToolsMenu");
    tools->addAction(action("ActCompareFiles"));
    tools->addSeparator();
    tools->addAction(action("ActFormat"));
    tools->addAction(action("ActCloneUid"));
    tools->addSeparator();
    tools->addAction(action("ActValueBlock"));
    tools->addAction(action("ActBcc"));

    QMenu *help = menu(text::helpMenu, "HelpMenu");
    help->addAction(action("ActAbout"));
}

void WorkbenchWindow::createToolBar()
{
    QToolBar *bar = addToolBar(text::toolBar);
    bar->setObjectName(QStringLiteral("ToolBar"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    for (const char *name : {"ActOpen", "ActSave"})
        bar->addAction(action(name));
    bar->addSeparator();
    for (const char *name : {"ActUndo", "ActRedo"})
        bar->addAction(action(name));
    bar->addSeparator();
    for (const char *name : {"ActReadCard", "ActWriteCard", "ActCompareCard"})
        bar->addAction(action(name));
    bar->addSeparator();
    bar->addAction(action("ActCompareFiles"));
}

void WorkbenchWindow::createCentral()
{
    m_logSplit = new QSplitter(Qt::Vertical, this);
    m_logSplit->setObjectName(QStringLiteral("LogSplitter"));
    m_mapSplit = new QSplitter(Qt::Horizontal, m_logSplit);
    m_mapSplit->setObjectName(QStringLiteral("MapSplitter"));

    m_map = new CardMapView(m_mapSplit);
    m_map->setObjectName(QStringLiteral("CardMap"));
    m_map->setAccessibleName(text::mapName);
    m_map->setMapModel(&m_model);

    m_side = new QTabWidget(m_mapSplit);
    m_side->setObjectName(QStringLiteral("SidePanes"));
    m_side->setAccessibleName(text::sideName);
    auto *scroll = new QScrollArea(m_side);
    scroll->setObjectName(QStringLiteral("DecodeScroll"));
    scroll->setAccessibleName(text::decodeName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_decode = new DecodePane(scroll);
    scroll->setWidget(m_decode);
    m_side->addTab(scroll, text::decodeTab);
    m_keys = new KeysPane(action("ActExportKeys"), m_side);
    m_side->addTab(m_keys, text::keysTab);
    m_mapSplit->setStretchFactor(0, 3);
    m_mapSplit->setStretchFactor(1, 2);

    m_log = new QPlainTextEdit(m_logSplit);
    m_log->setObjectName(QStringLiteral("WorkbenchLog"));
    m_log->setAccessibleName(text::logName);
    m_log->setReadOnly(true);
    m_log->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_log->setMaximumBlockCount(10000);
    m_logRepaint = new RepaintThrottle(m_log, LogRepaintMs);
    m_logSplit->setStretchFactor(0, 4);
    m_logSplit->setStretchFactor(1, 1);
    setCentralWidget(m_logSplit);
}

void WorkbenchWindow::createStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    m_message = new QLabel(bar);
    m_message->setObjectName(QStringLiteral("StatusMessage"));
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bar->addWidget(m_message, 1);
    m_progress = new QProgressBar(bar);
    m_progress->setObjectName(QStringLiteral("Progress"));
    m_progress->setAccessibleName(text::progressName);
    m_progress->setMaximumWidth(220);
    m_progress->hide();
    bar->addPermanentWidget(m_progress);
    m_timeLeft = new QLabel(bar);
    m_timeLeft->setObjectName(QStringLiteral("TimeLeft"));
    m_timeLeft->setAccessibleName(text::timeLeftName);
    m_timeLeft->hide();
    bar->addPermanentWidget(m_timeLeft);
    m_stopButton = new QPushButton(themed("process-stop", QStyle::SP_BrowserStop),
                                   text::stopButton,
                                   bar);
    m_stopButton->setObjectName(QStringLiteral("StopButton"));
    m_stopButton->setToolTip(text::stopTip);
    m_stopButton->setAccessibleDescription(text::stopTip);
    m_stopButton->hide();
    connect(m_stopButton, &QPushButton::clicked, this, &WorkbenchWindow::stop);
    bar->addPermanentWidget(m_stopButton);
    m_cardLabel = new QLabel(bar);
    m_cardLabel->setObjectName(QStringLiteral("CardLabel"));
    bar->addPermanentWidget(m_cardLabel);
    m_connection = new QLabel(m_ctx.link.connected() ? text::connected : text::notConnected, bar);
    m_connection->setObjectName(QStringLiteral("Connection"));
    bar->addPermanentWidget(m_connection);
    // The result of each job, said to a screen reader wherever its focus is.
    m_announcer = new Announcer(bar);
}

void WorkbenchWindow::restoreSettings()
{
    QSettings settings(settingsOrganization, settingsApplication);
    if (!restoreGeometry(settings.value(QStringLiteral("geometry")).toByteArray())) {
        // A first start: most of the screen, as the map and its side wants room.
        const QRect screen = this->screen() ? this->screen()->availableGeometry()
                                            : QRect(0, 0, 1280, 800);
        resize(std::min(1500, screen.width() * 9 / 10), std::min(960, screen.height() * 9 / 10));
    }
    restoreState(settings.value(QStringLiteral("state")).toByteArray());
    if (!m_mapSplit->restoreState(settings.value(QStringLiteral("mapSplitter")).toByteArray())) {
        // The map whole, with room for the start of its last column; the side gets the rest.
        const int map = m_map->widthFor(fontMetrics().horizontalAdvance(QLatin1Char('M')) * 18);
        m_mapSplit->setSizes({map, std::max(width() - map, map / 2)});
    }
    if (!m_logSplit->restoreState(settings.value(QStringLiteral("logSplitter")).toByteArray())) {
        const int log = fontMetrics().lineSpacing() * 8;
        m_logSplit->setSizes({std::max(height() - log, log), log});
    }
    m_recent = settings.value(QStringLiteral("recentFiles")).toStringList().mid(0, MaxRecent);
    action("ActWellKnownKeys")
            ->setChecked(settings.value(QStringLiteral("wellKnownKeys"), true).toBool());
    m_portIndex = std::clamp(settings.value(QStringLiteral("port"), 0).toInt(), 0, 3);
    if (m_ports)
        m_ports->actions().at(m_portIndex)->setChecked(true);
    rebuildRecent();
}

void WorkbenchWindow::saveSettings() const
{
    QSettings settings(settingsOrganization, settingsApplication);
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    settings.setValue(QStringLiteral("state"), saveState());
    settings.setValue(QStringLiteral("mapSplitter"), m_mapSplit->saveState());
    settings.setValue(QStringLiteral("logSplitter"), m_logSplit->saveState());
    settings.setValue(QStringLiteral("recentFiles"), m_recent);
    settings.setValue(QStringLiteral("wellKnownKeys"), action("ActWellKnownKeys")->isChecked());
    if (m_ports)
        settings.setValue(QStringLiteral("port"), m_portIndex);
}

void WorkbenchWindow::updateActions()
{
    const bool busy = m_ctx.guard.busy();
    const bool mine = m_runner->running();
    const bool hasMap = !m_document.isEmpty();
    action("ActReadCard")->setEnabled(!busy);
    action("ActWriteCard")->setEnabled(!busy && hasMap);
    action("ActCompareCard")->setEnabled(!busy && hasMap);
    action("ActFormat")->setEnabled(!busy);
    action("ActCloneUid")->setEnabled(!busy);
    action("ActExportKeys")->setEnabled(m_ledger.knownCount() > 0);
    action("ActStop")->setEnabled(mine && !m_runner->stopRequested());
    m_stopButton->setEnabled(mine && !m_runner->stopRequested());
    for (const char *name : {"ActOpen", "ActKeyFile", "ActWellKnownKeys"})
        action(name)->setEnabled(!mine);
    action("ActDropKeyFile")->setEnabled(!mine && !m_runner->keyFileName().isEmpty());
    action("ActSave")->setEnabled(!mine && hasMap);
    action("ActSaveAs")->setEnabled(!mine && hasMap);
    m_recentMenu->setEnabled(!mine);
    // The map waits while a job may put the card into it.
    action("ActUndo")->setEnabled(!mine && m_document.undoStack().canUndo());
    action("ActRedo")->setEnabled(!mine && m_document.undoStack().canRedo());
    m_model.setEditable(!mine);
    m_decode->setEditable(!mine);
    if (m_ports) {
        for (QAction *port : m_ports->actions())
            port->setEnabled(!busy);
    }
    const QString keyFile = m_runner->keyFileName();
    action("ActKeyFile")->setText(keyFile.isEmpty() ? text::keyFile : text::keyFileIn.arg(keyFile));
}

void WorkbenchWindow::updateTitle()
{
    const QString path = m_document.path();
    if (!path.isEmpty())
        setWindowTitle(text::titleWithFile.arg(QFileInfo(path).fileName()));
    else if (!m_document.isEmpty())
        setWindowTitle(text::titleWithFile.arg(text::untitled));
    else
        setWindowTitle(text::title);
    setWindowFilePath(path);
    if (windowTitle().contains(QStringLiteral("[*]")))
        setWindowModified(m_document.modified());
}

void WorkbenchWindow::documentChanged()
{
    m_model.setImage(m_document.image(), m_document.sectorCount());
    m_decode->setImage(m_document.image(), m_document.sectorCount());
    refreshKeys();
    updateTitle();
    updateActions();
}

void WorkbenchWindow::refreshKeys()
{
    m_ledger.follow(m_document.image());
    if (const std::optional<Uid> uid = m_document.image().uid(); uid && m_ctx.memory.knows(*uid))
        m_ledger.addRemembered(m_ctx.memory.of(*uid));
    m_keys->showKeys(m_ledger);
}

void WorkbenchWindow::takeEdit(int block, const Block &data, quint16 mask, const QString &what)
{
    if (m_runner->running())
        return;
    m_document.setBlock(block, data, mask, what);
}

void WorkbenchWindow::say(const QString &said)
{
    m_message->setText(said);
    m_message->setAccessibleName(said);
    m_announcer->announce(said);
}

QString WorkbenchWindow::statusText() const
{
    return m_message->text();
}

QStringList WorkbenchWindow::logLines() const
{
    const QString all = m_log->toPlainText();
    return all.isEmpty() ? QStringList() : all.split(QLatin1Char('\n'));
}

// Files

bool WorkbenchWindow::openFile(const QString &path)
{
    QString error;
    const std::optional<mapfile::Opened> opened = mapfile::open(path, error);
    if (!opened) {
        notice(error);
        return false;
    }
    for (const QString &note : opened->notes)
        appendLog(note);
    m_ledger = KeyLedger();
    m_ledger.fromFile(opened->image);
    m_document.open(opened->image, opened->sectors, path);
    addRecent(path);
    appendLog(text::opened.arg(QFileInfo(path).fileName()));
    say(text::opened.arg(QFileInfo(path).fileName()));
    return true;
}

bool WorkbenchWindow::mayOpenAnother()
{
    if (!m_document.modified())
        return true;
    switch (noticebox::askToSave(this, text::unsavedOpen)) {
    case noticebox::SaveAnswer::Save:
        save();
        return !m_document.modified();
    case noticebox::SaveAnswer::Discard:
        return true;
    case noticebox::SaveAnswer::Cancel:
        break;
    }
    return false;
}

void WorkbenchWindow::openChosen()
{
    if (!mayOpenAnother())
        return;
    const QString path = filechooser::choose(this,
                                             filechooser::Mode::Open,
                                             text::openCaption,
                                             mapfile::openFilter());
    if (!path.isEmpty())
        openFile(path);
}

bool WorkbenchWindow::mayWriteForm(const QString &path)
{
    // The forms hold a 1K card: a larger card's sectors after the first 16 do not go in.
    if (m_document.image().beyond().sectors > 0
        && !noticebox::ask(this, text::largerCard.arg(QFileInfo(path).fileName()))) {
        return false;
    }
    if (mapfile::saysUnknown(path))
        return true;
    QStringList partial;
    const CardImage &image = m_document.image();
    for (int sector = 0; sector < m_document.oneKSectorCount(); ++sector) {
        bool any = false;
        for (int row = 0; row < cardlayout::BlocksPerSector; ++row)
            any = any || image.knownMask(cardlayout::blockOf(sector, row)) != 0;
        if (any && !image.sectorKnown(sector))
            partial << QString::number(sector);
    }
    return partial.isEmpty()
           || noticebox::ask(this,
                             text::lossyForm.arg(partial.join(text::sectorsJoin),
                                                 QFileInfo(path).suffix()));
}

bool WorkbenchWindow::saveTo(const QString &path)
{
    if (!mayWriteForm(path))
        return false;
    QString error;
    if (!m_document.image().save(path, error)) {
        notice(text::cannotSave.arg(error));
        return false;
    }
    m_document.saved(path);
    addRecent(path);
    appendLog(text::savedAs.arg(QFileInfo(path).fileName()));
    say(text::savedAs.arg(QFileInfo(path).fileName()));
    return true;
}

void WorkbenchWindow::save()
{
    const QString path = m_document.path();
    // A form the program only reads is saved as another.
    const std::optional<CardImage::Format> format = CardImage::formatOf(path);
    if (path.isEmpty() || !format || !CardImage::canWrite(*format)) {
        saveAs();
        return;
    }
    saveTo(path);
}

void WorkbenchWindow::saveAs()
{
    QString path = filechooser::choose(this,
                                       filechooser::Mode::Save,
                                       text::saveCaption,
                                       mapfile::saveFilter(),
                                       QStringLiteral("mct"));
    if (path.isEmpty())
        return;
    if (const auto format = CardImage::formatOf(path); !format || !CardImage::canWrite(*format)) {
        path += QStringLiteral(".mct");
        if (!filechooser::mayReplace(this, path))
            return;
    }
    saveTo(path);
}

void WorkbenchWindow::addRecent(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    m_recent.removeAll(absolute);
    m_recent.prepend(absolute);
    m_recent = m_recent.mid(0, MaxRecent);
    rebuildRecent();
    saveSettings();
}

void WorkbenchWindow::rebuildRecent()
{
    m_recentMenu->clear();
    if (m_recent.isEmpty()) {
        m_recentMenu->addAction(text::noRecent)->setEnabled(false);
        return;
    }
    for (int i = 0; i < m_recent.size(); ++i) {
        const QString path = m_recent.at(i);
        QAction *item = m_recentMenu->addAction(
                text::recentItem.arg(i + 1).arg(QFileInfo(path).fileName()));
        item->setObjectName(QStringLiteral("ActRecent%1").arg(i + 1));
        item->setStatusTip(path);
        item->setToolTip(path);
        connect(
                item,
                &QAction::triggered,
                this,
                [this, path] {
                    if (mayOpenAnother())
                        openFile(path);
                },
                Qt::QueuedConnection);
    }
}

// Keys

void WorkbenchWindow::chooseKeyFile()
{
    const QString path = filechooser::choose(this,
                                             filechooser::Mode::Open,
                                             text::keyFileCaption,
                                             text::keyFiles);
    if (path.isEmpty())
        return;
    QString error;
    const std::optional<QList<Key>> keys = keyfile::load(path, error);
    if (!keys) {
        notice(error);
        return;
    }
    const QString name = QFileInfo(path).fileName();
    m_runner->setKeyFile(*keys, name);
    appendLog(text::keysLoaded.arg(name).arg(keys->size()));
    say(text::keysLoaded.arg(name).arg(keys->size()));
    updateActions();
}

void WorkbenchWindow::dropKeyFile()
{
    m_runner->setKeyFile({}, QString());
    updateActions();
}

// Card jobs

void WorkbenchWindow::jobStarted()
{
    m_progress->setRange(0, 0);
    m_progress->show();
    m_timeLeft->clear();
    m_timeLeft->show();
    m_stopButton->show();
    updateActions();
}

void WorkbenchWindow::jobFinished()
{
    m_progress->hide();
    m_timeLeft->hide();
    m_stopButton->hide();
    updateActions();
}

void WorkbenchWindow::showProgress(int value, int maximum, const QString &said, int secondsLeft)
{
    m_progress->setRange(0, maximum);
    m_progress->setValue(value);
    m_timeLeft->setText(timeLeft(secondsLeft));
    m_message->setText(said);
}

void WorkbenchWindow::stop()
{
    m_runner->stop();
    updateActions();
}

void WorkbenchWindow::readCard()
{
    const CardImage before = m_document.image();
    WholeCard::DumpResult result;
    const bool ran = m_runner->runWhole(text::readName, [&result](WholeCard &whole) {
        result = whole.dump();
        return result.complete();
    });
    if (!ran) {
        say(text::busy);
        return;
    }
    if (result.anyRead()) {
        m_document.edit(result.image, cardlayout::SectorCount, text::readEdit);
        m_document.setDifferences({});
        m_ledger.fromDump(result.image, before, m_runner->keyFileKeys());
        refreshKeys();
    }
    if (result.outcome == WholeCard::Outcome::Stopped)
        say(text::stopped);
    else if (result.complete())
        say(text::readDone);
    else if (result.anyRead())
        say(text::readPartly.arg(result.sectorsRead).arg(result.unreadSectors.size()));
    else
        say(text::readNothing);
}

void WorkbenchWindow::writeCard()
{
    if (m_ctx.guard.busy()) {
        say(text::busy);
        return;
    }
    const CardImage image = m_document.image();
    RestoreOptions options;
    {
        QSettings settings(settingsOrganization, settingsApplication);
        options.trailers = settings.value(QStringLiteral("withTrailers"), false).toBool();
    }
    RestorePlanDialog plan(image, options, m_document.oneKBlockCount(), this);
    if (plan.exec() != QDialog::Accepted)
        return;
    options = plan.options();
    {
        QSettings settings(settingsOrganization, settingsApplication);
        settings.setValue(QStringLiteral("withTrailers"), options.trailers);
    }
    WholeCard::RestoreResult result;
    QString problem;
    const bool ran = m_runner->runWhole(text::writeName, [&](WholeCard &whole) {
        result = whole.restore(image, options);
        problem = whole.problem();
        return result.complete();
    });
    if (!ran) {
        say(text::busy);
        return;
    }
    if (result.outcome == WholeCard::Outcome::Stopped)
        say(text::stopped);
    else if (result.complete())
        say(text::writeDone.arg(result.blocksWritten));
    else
        say(text::writeNotDone.arg(problem));
}

void WorkbenchWindow::compareCard()
{
    const CardImage image = m_document.image();
    WholeCard::CompareResult result;
    QString problem;
    const bool ran = m_runner->runWhole(text::compareName, [&](WholeCard &whole) {
        result = whole.compare(image);
        problem = whole.problem();
        return result.outcome == WholeCard::Outcome::Done && result.differences.isEmpty()
               && result.unreadSectors.isEmpty();
    });
    if (!ran) {
        say(text::busy);
        return;
    }
    refreshKeys();
    if (result.outcome == WholeCard::Outcome::Stopped) {
        say(text::stopped);
        return;
    }
    if (result.outcome != WholeCard::Outcome::Done) {
        say(text::compareNotDone.arg(problem));
        return;
    }
    m_document.setDifferences(result.differences);
    if (!result.differences.isEmpty())
        m_map->showBlock(result.differences.constFirst().block);
    if (result.differences.isEmpty() && result.unreadSectors.isEmpty())
        say(text::compareSame);
    else
        say(text::compareDiffers.arg(result.differences.size()).arg(result.unreadSectors.size()));
}

void WorkbenchWindow::compareFiles()
{
    if (!m_compare)
        m_compare = new CompareDialog(this);
    m_compare->show();
    m_compare->raise();
    m_compare->activateWindow();
    // The files it was last shown, or the two asked for in turn.
    for (const CompareDialog::Side side : {CompareDialog::Left, CompareDialog::Right}) {
        if (!m_compare->loaded(side))
            m_compare->choose(side);
    }
}

void WorkbenchWindow::exportKeys()
{
    const QString path = filechooser::choose(this,
                                             filechooser::Mode::Save,
                                             text::exportCaption,
                                             text::exportFilter,
                                             QStringLiteral("keys"));
    if (path.isEmpty())
        return;
    KeyMemory::CardKeys keys{};
    int unknown = 0;
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector) {
        for (const KeyType type : {KeyType::A, KeyType::B}) {
            keys[std::size_t(sector)].of(type) = m_ledger.entry(sector, type).key;
            unknown += m_ledger.entry(sector, type).key ? 0 : 1;
        }
    }
    if (const std::optional<QString> problem = keyfile::save(path, keys)) {
        notice(text::cannotSave.arg(*problem));
        return;
    }
    const QString name = QFileInfo(path).fileName();
    appendLog(text::exported.arg(m_ledger.knownCount()).arg(name));
    // The binary form has a place for every key, and zeros for one nobody knows.
    if (keyfile::binaryName(path) && unknown > 0)
        appendLog(text::exportedZeros.arg(unknown).arg(name));
    say(text::exported.arg(m_ledger.knownCount()).arg(name));
}

void WorkbenchWindow::formatCard()
{
    if (m_ctx.guard.busy()) {
        say(text::busy);
        return;
    }
    FormatDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QList<int> sectors = dialog.sectors();
    if (sectors.isEmpty() || !noticebox::ask(this, text::formatQuestion.arg(sectors.size())))
        return;
    WholeCard::FormatResult result;
    QString problem;
    const bool ran = m_runner->runWhole(text::formatName, [&](WholeCard &whole) {
        result = whole.format(sectors);
        problem = whole.problem();
        return result.complete(sectors);
    });
    if (!ran) {
        say(text::busy);
        return;
    }
    if (result.outcome == WholeCard::Outcome::Stopped) {
        say(text::stopped);
    } else if (result.complete(sectors)) {
        say(text::formatDone.arg(result.formatted.size()));
    } else if (result.outcome == WholeCard::Outcome::Done) {
        QList<int> left = result.skipped + result.lineFailed;
        std::sort(left.begin(), left.end());
        QStringList names;
        for (const int sector : std::as_const(left))
            names << QString::number(sector);
        say(text::formatPartly.arg(result.formatted.size()).arg(names.join(text::sectorsJoin)));
    } else {
        say(text::formatNotDone.arg(problem));
    }
}

void WorkbenchWindow::cloneUid()
{
    if (m_ctx.guard.busy()) {
        say(text::busy);
        return;
    }
    const CardImage &image = m_document.image();
    const bool mapKnowsUid = (image.knownMask(0) & 0x0F) == 0x0F;
    CloneUidDialog dialog(mapKnowsUid ? image.uid() : std::nullopt, this);
    connect(&dialog, &CloneUidDialog::readRequested, this, [this, &dialog] {
        CardIdentity identity;
        const bool ran = m_runner->runSingle(text::readUidName, [&identity](SingleBlock &single) {
            return single.identify(identity) == SingleBlock::Outcome::Done;
        });
        if (ran && identity.uid != Uid{})
            dialog.setUid(identity.uid);
    });
    if (dialog.exec() != QDialog::Accepted || !dialog.uid())
        return;
    const Uid uid = *dialog.uid();
    SingleBlock::Outcome outcome = SingleBlock::Outcome::Done;
    QString problem;
    const auto write = [&](bool force) {
        return m_runner->runSingle(text::cloneName, [&](SingleBlock &single) {
            outcome = single.cloneUid(uid, force);
            problem = single.problem();
            return outcome == SingleBlock::Outcome::Done;
        });
    };
    if (!write(false)) {
        say(text::busy);
        return;
    }
    // A block 0 such a card would not survive, with the card's own type bytes kept: asked.
    if (outcome == SingleBlock::Outcome::BadImage && !problem.isEmpty()
        && noticebox::ask(this, text::cloneForce.arg(problem))) {
        write(true);
    }
    if (outcome == SingleBlock::Outcome::Done)
        say(text::cloneDone.arg(hextext::toHex(uid)));
    else if (outcome == SingleBlock::Outcome::Stopped)
        say(text::stopped);
    else
        say(text::cloneNotDone.arg(problem));
}

// Tools

void WorkbenchWindow::showValueBlockTool()
{
    if (!m_valueTool) {
        m_valueTool = new ValueBlockDialog(this);
        connect(m_valueTool,
                &ValueBlockDialog::blockChosen,
                this,
                [this](int block, const Block &data) {
                    if (m_runner->running())
                        return;
                    m_document.setBlock(block, data, 0xFFFF, text::valueEdit.arg(block));
                });
    }
    m_valueTool->setTargetBlock(m_map->currentBlock());
    m_valueTool->show();
    m_valueTool->raise();
    m_valueTool->activateWindow();
}

void WorkbenchWindow::showBccTool()
{
    auto *tool = findChild<BccDialog *>();
    if (!tool)
        tool = new BccDialog(this);
    tool->show();
    tool->raise();
    tool->activateWindow();
}

void WorkbenchWindow::showAbout()
{
    QMessageBox box(QMessageBox::Information,
                    text::about,
                    text::aboutText.arg(QStringLiteral(MIFARE_RW_VERSION)),
                    QMessageBox::Ok,
                    this);
    box.setAttribute(Qt::WA_WindowPropagation);
    box.exec();
}

// Console

void WorkbenchWindow::appendLog(const QString &line)
{
    m_logRepaint->aboutToChange();
    m_log->appendPlainText(line);
}

void WorkbenchWindow::notice(const QString &said)
{
    noticebox::show(this, said);
}

void WorkbenchWindow::showCardType(const QString &said)
{
    m_cardType = said;
    if (m_ctx.cardShown)
        m_ctx.cardShown->showCardType(said);
}

void WorkbenchWindow::showSerialNumber(const QString &said)
{
    m_cardLabel->setText(text::card.arg(m_cardType, said));
    if (m_ctx.cardShown)
        m_ctx.cardShown->showSerialNumber(said);
}

// The window

void WorkbenchWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    m_map->setFocus();
    m_map->setCurrentIndex(m_model.index(0, CardMapModel::FirstByteColumn));
    if (m_ctx.ownsPort) {
        // Let the window appear before the link test keeps it busy.
        QTimer::singleShot(0, this, [this] {
            connectPort(m_portIndex);
            m_started = true;
        });
    } else {
        m_started = true;
    }
}

void WorkbenchWindow::connectPort(int index)
{
    OperationGuard::Scope scope(m_ctx.guard);
    if (!scope.active())
        return;
    m_relinkPending = false;
    m_portIndex = index;
    if (m_ports)
        m_ports->actions().at(index)->setChecked(true);
    saveSettings();
    const ReaderLink::ConnectOutcome outcome = m_ctx.link.connectPort(index);
    if (outcome == ReaderLink::ConnectOutcome::OpenFailed) {
        // The box says why beneath its own words, and the status bar keeps it.
        const QString why = openfailure::text(m_ctx.link.port().lastOpenFailure());
        m_message->setText(why);
        noticebox::show(this, text::cannotOpenPort, why);
        return;
    }
    if (outcome == ReaderLink::ConnectOutcome::Linked)
        m_ctx.link.ReaderBeep();
}

void WorkbenchWindow::relink()
{
    if (m_ctx.guard.busy()) {
        if (!m_relinkPending) {
            m_relinkPending = true;
            m_ctx.guard.whenIdle([this] {
                QTimer::singleShot(0, this, [this] {
                    if (m_relinkPending)
                        relink();
                });
            });
        }
        return;
    }
    m_relinkPending = false;
    ReaderLink &link = m_ctx.link;
    if (!link.port().isOpen() || !link.awaitingAnswer() || link.isShutDown())
        return;
    OperationGuard::Scope scope(m_ctx.guard);
    if (link.testOpenPort() == ReaderLink::ConnectOutcome::Linked)
        link.ReaderBeep();
}

bool WorkbenchWindow::mayClose()
{
    if (m_discardConfirmed || !m_document.modified())
        return true;
    switch (noticebox::askToSave(this, text::unsaved)) {
    case noticebox::SaveAnswer::Save:
        save();
        return !m_document.modified();
    case noticebox::SaveAnswer::Discard:
        m_discardConfirmed = true;
        return true;
    case noticebox::SaveAnswer::Cancel:
        break;
    }
    return false;
}

void WorkbenchWindow::closeNow()
{
    m_discardConfirmed = true;
    close();
}

void WorkbenchWindow::closeEvent(QCloseEvent *event)
{
    if (!mayClose()) {
        event->ignore();
        return;
    }
    if (m_runner->running() || (m_ctx.ownsPort && m_ctx.guard.busy())) {
        // A job waits on the reader: stop it, then close.
        event->ignore();
        m_runner->stop();
        if (!m_closeRequested) {
            m_closeRequested = true;
            m_ctx.guard.whenIdle([this] { QTimer::singleShot(0, this, &QWidget::close); });
        }
        // Alone, the window owns the link: the wait in progress ends now.
        if (m_ctx.ownsPort)
            m_ctx.link.shutDown();
        return;
    }
    saveSettings();
    if (m_compare)
        m_compare->close();
    if (m_ctx.ownsPort)
        m_ctx.link.port().close();
    m_closeRequested = false;
    m_discardConfirmed = false;
    QMainWindow::closeEvent(event);
}

} // namespace mifare
