#include "main/mainform.h"

#include "card/filecheck.h"
#include "link/eventpump.h"
#include "link/serialport.h"
#include "main/page_about.h"
#include "main/page_basic.h"
#include "main/page_cardkey.h"
#include "main/page_data.h"
#include "main/page_download.h"
#include "main/page_options.h"
#include "main/page_tests.h"
#include "main/page_value.h"
#include "main/wholecardmenu.h"
#include "widgets/announcer.h"
#include "widgets/compactstyle.h"
#include "widgets/filechooser.h"
#include "widgets/noticebox.h"
#include "widgets/repaintthrottle.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace mifare {

namespace {
namespace text {
const QString caption = QStringLiteral("Mifare读写器");
const QString appTitle = QStringLiteral("Mifare 读写器");
const QString clearLog = QStringLiteral("清除(&C)");
// What a screen reader calls the log, which has no caption.
const QString log = QStringLiteral("记录");
const QString copyLog = QStringLiteral("复制");
const QString saveLog = QStringLiteral("保存…");
const QString saveLogCaption = QStringLiteral("保存记录");
const QString logFiles = QStringLiteral("文本文件 (*.txt);;所有文件 (*)");
const QString cannotSave = QStringLiteral("不能保存文件！\n%1");
const QString connected = QStringLiteral("已连接");
const QString notConnected = QStringLiteral("未连接");
const QString pageCaptions[] = {
        QStringLiteral("基本操作"),
        QStringLiteral("数据读写"),
        QStringLiteral("块值操作"),
        QStringLiteral("下载密码"),
        QStringLiteral("修改卡密码"),
        QStringLiteral("其它操作"),
        QStringLiteral("选项"),
        QStringLiteral("关于"),
};
} // namespace text

constexpr int ClientWidth = 492;
constexpr int ClientHeight = 366;
constexpr int PageControlHeight = 236;
constexpr int StatusBarHeight = 19;
// The log is for reading the latest events: a loop that runs for days must not make it
// grow without end.
constexpr int MaxLogLines = 10000;
// A loop adds a line per iteration, faster than anyone reads, and repainting the log for each
// costs more processor time than the exchange with the reader.
constexpr int LogRepaintMs = 200;
} // namespace

TMainForm::TMainForm(SerialPort &port, EventPump &pump, QWidget *parent)
    : QMainWindow(parent)
    , m_link(port, pump)
    , m_card(m_link, *this)
    , m_context{m_link, m_card, *this, m_guard, pump}
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(text::caption);
    // The text of the task-bar button.
    setWindowIconText(text::appTitle);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);

    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    PageControl1 = new QTabWidget(central);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setFixedHeight(PageControlHeight);
    PageControl1->setUsesScrollButtons(false);
    auto *tabStyle = new CompactStyle;
    tabStyle->setParent(PageControl1);
    PageControl1->tabBar()->setStyle(tabStyle);

    TabSheet1 = new PageBasic(m_context);
    TabSheet2 = new PageData(m_context);
    TabSheet3 = new PageValue(m_context);
    TabSheet4 = new PageDownload(m_context);
    TabSheet5 = new PageCardKey(m_context);
    TabSheet8 = new PageTests(m_context);
    TabSheet6 = new PageOptions(m_context);
    TabSheet7 = new PageAbout(m_context);
    QWidget *pages[] = {TabSheet1,
                        TabSheet2,
                        TabSheet3,
                        TabSheet4,
                        TabSheet5,
                        TabSheet8,
                        TabSheet6,
                        TabSheet7};
    for (int i = 0; i < 8; ++i)
        PageControl1->addTab(pages[i], text::pageCaptions[i]);
    PageControl1->setCurrentWidget(TabSheet7);
    column->addWidget(PageControl1);

    createLog();
    column->addWidget(MmoMsg);
    setCentralWidget(central);
    createStatusBar();

    connect(&m_link, &ReaderLink::connectionChanged, this, [this](bool connected) {
        m_panels[1]->setText(connected ? text::connected : text::notConnected);
    });
    // Closing the window stops a running loop; the window closes once the loop has ended.
    connect(this, &TMainForm::closeRequested, TabSheet8, &PageTests::BtnStopReadClick);
    connect(this, &TMainForm::closeRequested, TabSheet2->wholeCard(), &WholeCardMenu::stop);
    // The value page's rows show blocks of the same card.
    connect(TabSheet2->wholeCard(),
            &WholeCardMenu::cardWritten,
            TabSheet3,
            &SectorPage::refreshFromCard,
            Qt::QueuedConnection);
    connect(TabSheet2->wholeCard(), &WholeCardMenu::progress, this, &TMainForm::showInPanel0);
    connect(TabSheet6, &PageOptions::portProblem, this, [this](const QString &problem) {
        m_portProblem = problem;
        showInPanel0(problem);
    });
    // A screen reader reads the log only where the user goes to it. The line an operation
    // ends with is said to it when the operation is over: once, not a line at a time, as a
    // loop logs one for every pass.
    m_guard.setEndHandler([this](const QString &result) { m_announcer->announce(result); });

    // Return and Enter press the button that has the focus, as Space does.
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setAutoDefault(true);

    setFixedSize(ClientWidth, ClientHeight);
    FormCreate();
}

TMainForm::~TMainForm() = default;

void TMainForm::createLog()
{
    MmoMsg = new QPlainTextEdit(this);
    MmoMsg->setObjectName(QStringLiteral("MmoMsg"));
    MmoMsg->setAccessibleName(text::log);
    MmoMsg->setReadOnly(true);
    MmoMsg->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    MmoMsg->setLineWrapMode(QPlainTextEdit::NoWrap);
    MmoMsg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MmoMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MmoMsg->setMaximumBlockCount(MaxLogLines);
    MmoMsg->setContextMenuPolicy(Qt::CustomContextMenu);
    m_logRepaint = new RepaintThrottle(MmoMsg, LogRepaintMs);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    C1 = PopupMenu1->addAction(text::clearLog);
    C1->setObjectName(QStringLiteral("C1"));
    C1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    C1->setShortcutContext(Qt::WidgetShortcut);
    // On the log itself too, so that Ctrl+Del works while the log has the focus.
    MmoMsg->addAction(C1);
    connect(C1, &QAction::triggered, this, &TMainForm::C1Click);
    // A long test's record is worth keeping.
    auto *copy = PopupMenu1->addAction(text::copyLog);
    copy->setObjectName(QStringLiteral("ActCopyLog"));
    connect(copy, &QAction::triggered, this, &TMainForm::copyLog);
    auto *save = PopupMenu1->addAction(text::saveLog);
    save->setObjectName(QStringLiteral("ActSaveLog"));
    connect(save, &QAction::triggered, this, &TMainForm::saveLog);
    connect(MmoMsg, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        PopupMenu1->popup(MmoMsg->viewport()->mapToGlobal(pos));
    });
}

void TMainForm::createStatusBar()
{
    auto *bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setSizeGripEnabled(false);
    bar->setFixedHeight(StatusBarHeight);
    const struct
    {
        int width;
        Qt::Alignment alignment;
        QString text;
    } panels[] = {
            {250, Qt::AlignLeft | Qt::AlignVCenter, QString()},
            {50, Qt::AlignCenter, text::notConnected},
            {50, Qt::AlignLeft | Qt::AlignVCenter, QString()},
    };
    for (int i = 0; i < 3; ++i) {
        auto *panel = new QLabel(panels[i].text, bar);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setFixedWidth(panels[i].width);
        panel->setAlignment(panels[i].alignment);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        bar->addWidget(panel);
        m_panels[i] = panel;
    }
    m_announcer = new Announcer(bar);
    setStatusBar(bar);
}

void TMainForm::FormCreate()
{
    m_link.FRequestMode = 0;
    m_link.FBeepEnabled = true;
    m_link.FTimeoutMs = ReaderLink::DefaultTimeoutMs;
    // Hints reach the window as status tips; see event().
}

void TMainForm::FormShow()
{
    TabSheet6->RgPortClick();
    m_started = true;
}

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    if (const QScreen *screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // Let the window appear before the link test keeps the handler busy.
    QTimer::singleShot(0, this, &TMainForm::FormShow);
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    if (m_guard.busy()) {
        // An operation is waiting on the reader: end it, then close.
        event->ignore();
        if (!m_closeRequested) {
            m_closeRequested = true;
            m_guard.whenIdle([this] { QTimer::singleShot(0, this, &QWidget::close); });
        }
        emit closeRequested();
        // The wait in progress ends now rather than when its timeout runs out.
        m_link.shutDown();
        return;
    }
    m_link.port().close();
    QMainWindow::closeEvent(event);
}

bool TMainForm::event(QEvent *event)
{
    if (event->type() == QEvent::StatusTip) {
        DisplayHint(static_cast<QStatusTipEvent *>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

void TMainForm::DisplayHint(const QString &hint)
{
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    const QString shown = bar < 0 ? hint : hint.mid(bar + 1);
    // A port that would not open stays said once the hint that covered it has gone.
    showInPanel0(shown.isEmpty() ? m_portProblem : shown);
}

void TMainForm::showInPanel0(const QString &text)
{
    QLabel *panel = m_panels[0];
    const QFontMetrics metrics = panel->fontMetrics();
    // A framed label keeps half an "x" clear on its aligned side unless told otherwise.
    const int indent = panel->indent() >= 0 ? panel->indent()
                                            : metrics.horizontalAdvance(QLatin1Char('x')) / 2;
    // Its fixed width, which holds before the status bar is laid out as well as after.
    const int room = panel->maximumWidth() - 2 * (panel->frameWidth() + panel->margin()) - indent;
    panel->setText(metrics.elidedText(text, Qt::ElideRight, room));
    panel->setToolTip(text);
    panel->setAccessibleName(text);
}

void TMainForm::C1Click()
{
    MmoMsg->clear();
}

QString TMainForm::logText() const
{
    QString lines = MmoMsg->toPlainText();
    if (!lines.isEmpty())
        lines += QLatin1Char('\n');
    return lines;
}

void TMainForm::copyLog()
{
    const QString selected = MmoMsg->textCursor().selectedText();
    // A selection across lines comes with paragraph separators in place of line breaks.
    QGuiApplication::clipboard()->setText(
            selected.isEmpty()
                    ? logText()
                    : QString(selected).replace(QChar::ParagraphSeparator, QLatin1Char('\n')));
}

void TMainForm::saveLog()
{
    const QString path = filechooser::choose(this,
                                             filechooser::Mode::Save,
                                             text::saveLogCaption,
                                             text::logFiles,
                                             QStringLiteral("txt"));
    if (path.isEmpty())
        return;
    if (const std::optional<QString> reason = filecheck::replaceWhole(path, logText().toUtf8()))
        noticebox::show(this, text::cannotSave.arg(*reason));
}

QString TMainForm::statusPanelText(int panel) const
{
    return m_panels[panel]->text();
}

void TMainForm::appendLog(const QString &line)
{
    m_logRepaint->aboutToChange();
    MmoMsg->appendPlainText(line);
    m_guard.noteResult(line);
}

void TMainForm::notice(const QString &text)
{
    noticebox::show(this, text);
}

void TMainForm::showCardType(const QString &text)
{
    TabSheet1->EdtCardType->setText(text);
}

void TMainForm::showSerialNumber(const QString &text)
{
    TabSheet1->EdtSN->setText(text);
}

} // namespace mifare
