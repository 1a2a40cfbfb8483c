#include "main/page_tests.h"

#include "card/console.h"
#include "endurance/looptext.h"
#include "main/operationguard.h"

#include "protocol/cardlayout.h"
#include "widgets/keymodes.h"
#include "widgets/repaintthrottle.h"
#include "widgets/spinedit.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>

namespace mifare {

namespace {
namespace text {
const QString keyTypeCaption = QStringLiteral("密码校验：");
const QString blockCaption = QStringLiteral("块地址：");
const QString readLoop = QStringLiteral("循环读卡：");
const QString writeLoop = QStringLiteral("循环写卡：");
// Which loop a Start or Stop button belongs to, for a screen reader.
const QString readLoopButtons = QStringLiteral("循环读卡");
const QString writeLoopButtons = QStringLiteral("循环写卡");
const QString start = QStringLiteral("开始");
const QString stop = QStringLiteral("停止");
const QString info = QStringLiteral("信息：");
const QString trailerRefused = QStringLiteral("该块为控制块，不能用来测试！");
const QString stopped = QStringLiteral("%1已停止：%2");
const QString between = QStringLiteral("，");
} // namespace text

// What a loop's run comes to, in the order a listener wants it: the counts of its own work
// first, its failures after them, the time last.
const QList<LoopDisplay::Field> readLoopResult = {LoopDisplay::ReadSum,
                                                  LoopDisplay::ReadErrSum,
                                                  LoopDisplay::QuerySum,
                                                  LoopDisplay::TimeSum};
const QList<LoopDisplay::Field> writeLoopResult = {LoopDisplay::WriteSum,
                                                   LoopDisplay::WriteErrSum,
                                                   LoopDisplay::CheckErrSum,
                                                   LoopDisplay::ReadErrSum,
                                                   LoopDisplay::QuerySum,
                                                   LoopDisplay::TimeSum};

constexpr int FirstBlock = 1;
constexpr int LastBlock = 63;
constexpr int InfoLeft = 10;
constexpr int InfoTop = 20;
constexpr int InfoRowHeight = 22;
constexpr int InfoGap = 6;
constexpr int LabelHeight = 16;
// A loop changes the counters with every iteration, faster than anyone reads them.
constexpr int InfoRepaintMs = 200;

} // namespace

PageTests::PageTests(PageContext &context, QWidget *parent)
    : Page("TabSheet8", "Bevel8", context, parent)
{
    Label23 = new QLabel(text::keyTypeCaption, this);
    Label23->setObjectName(QStringLiteral("Label23"));
    Label23->setGeometry(16, 17, 64, 16);
    CmbTestKeyType = new QComboBox(this);
    CmbTestKeyType->setObjectName(QStringLiteral("CmbTestKeyType"));
    CmbTestKeyType->addItems(keymodes::storedItems());
    CmbTestKeyType->setGeometry(82, 13, 104, 22);
    Label23->setBuddy(CmbTestKeyType);

    Label24 = new QLabel(text::blockCaption, this);
    Label24->setObjectName(QStringLiteral("Label24"));
    Label24->setGeometry(212, 17, 52, 16);
    EdtBlock = new SpinEdit(this);
    EdtBlock->setObjectName(QStringLiteral("EdtBlock"));
    EdtBlock->setRange(FirstBlock, LastBlock);
    EdtBlock->setValue(FirstBlock);
    EdtBlock->setGeometry(264, 13, 60, 22);
    Label24->setBuddy(EdtBlock);

    GroupBox1 = loopBox("GroupBox1",
                        text::readLoop,
                        text::readLoopButtons,
                        "BtnStartRead",
                        "BtnStopRead",
                        BtnStartRead,
                        BtnStopRead);
    GroupBox1->setGeometry(12, 42, 226, 54);
    GroupBox3 = loopBox("GroupBox3",
                        text::writeLoop,
                        text::writeLoopButtons,
                        "BtnStartWrite",
                        "BtnStopWrite",
                        BtnStartWrite,
                        BtnStopWrite);
    GroupBox3->setGeometry(250, 42, 226, 54);
    connect(BtnStartRead, &QPushButton::clicked, this, &PageTests::BtnStartReadClick);
    connect(BtnStartWrite, &QPushButton::clicked, this, &PageTests::BtnStartWriteClick);
    connect(BtnStopRead, &QPushButton::clicked, this, &PageTests::BtnStopReadClick);
    connect(BtnStopWrite, &QPushButton::clicked, this, &PageTests::BtnStopReadClick);
    // The Stop buttons stay out of the guard: they must work while a loop holds it.
    m_ctx.guard.addControl(BtnStartRead);
    m_ctx.guard.addControl(BtnStartWrite);

    createInfoLabels();
}

QGroupBox *PageTests::loopBox(const char *boxName,
                              const QString &caption,
                              const QString &buttonsDescription,
                              const char *startName,
                              const char *stopName,
                              QPushButton *&start,
                              QPushButton *&stop)
{
    auto *box = new QGroupBox(caption, this);
    box->setObjectName(QLatin1String(boxName));
    start = new QPushButton(text::start, box);
    start->setObjectName(QLatin1String(startName));
    start->setGeometry(20, 20, 80, 26);
    stop = new QPushButton(text::stop, box);
    stop->setObjectName(QLatin1String(stopName));
    stop->setGeometry(124, 20, 80, 26);
    stop->setEnabled(false);
    // Both loops have a Start and a Stop button.
    start->setAccessibleDescription(buttonsDescription);
    stop->setAccessibleDescription(buttonsDescription);
    return box;
}

void PageTests::createInfoLabels()
{
    GroupBox2 = new QGroupBox(text::info, this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(12, 102, 472, 96);
    m_infoRepaint = new RepaintThrottle(GroupBox2, InfoRepaintMs);

    struct InfoLabel
    {
        QLabel *PageTests::*label;
        const char *name;
        int width;
        bool error;
    };
    // Row by row as they stand, in the order of LoopDisplay::Field; their captions are
    // the run's label texts without a value.
    const InfoLabel labels[LoopDisplay::FieldCount] = {
            {&PageTests::LbQuerySum, "LbQuerySum", 89, false},
            {&PageTests::LbTimeSum, "LbTimeSum", 97, false},
            {&PageTests::LbCheckErrSum, "LbCheckErrSum", 257, true},
            {&PageTests::LbReadSum, "LbReadSum", 89, false},
            {&PageTests::LbReadErrSum, "LbReadErrSum", 87, true},
            {&PageTests::LbReadHex, "LbReadHex", 257, false},
            {&PageTests::LbWriteSum, "LbWriteSum", 89, false},
            {&PageTests::LbWriteErrSum, "LbWriteErrSum", 87, true},
            {&PageTests::LbWriteHex, "LbWriteHex", 257, false},
    };
    constexpr int Columns = 3;
    // The columns line up although the middle labels differ in width.
    const int columnLeft[Columns] = {InfoLeft,
                                     InfoLeft + labels[0].width + InfoGap,
                                     InfoLeft + labels[0].width + labels[1].width + 2 * InfoGap};
    for (int i = 0; i < LoopDisplay::FieldCount; ++i) {
        const InfoLabel &entry = labels[i];
        auto *label = new QLabel(looptext::label(LoopDisplay::Field(i)), GroupBox2);
        label->setObjectName(QLatin1String(entry.name));
        label->setGeometry(columnLeft[i % Columns],
                           InfoTop + InfoRowHeight * (i / Columns),
                           entry.width,
                           LabelHeight);
        if (entry.error) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, Qt::red);
            label->setPalette(palette);
        }
        this->*entry.label = label;
        m_labels[i] = label;
    }
}

void PageTests::showText(Field field, const QString &text)
{
    if (m_labels[field]->text() == text)
        return;
    m_infoRepaint->aboutToChange();
    m_labels[field]->setText(text);
}

void PageTests::BtnStartReadClick()
{
    runLoop(EnduranceLoop::Kind::Read, BtnStartRead, BtnStopRead);
}

void PageTests::BtnStartWriteClick()
{
    EdtBlock->interpretText();
    // A sector trailer carries the sector's keys and access bits: writing test patterns into
    // it would lock the sector.
    if (cardlayout::isTrailer(EdtBlock->value())) {
        m_ctx.console.notice(text::trailerRefused);
        return;
    }
    runLoop(EnduranceLoop::Kind::Write, BtnStartWrite, BtnStopWrite);
}

void PageTests::BtnStopReadClick()
{
    FLoopRunning = false;
}

void PageTests::runLoop(EnduranceLoop::Kind kind, QPushButton *start, QPushButton *stop)
{
    // Start, pressed or clicked, has the focus; disabled, it would hand it on to the log. The
    // focus goes to Stop while the loop runs and comes back when it ends, so that the next key
    // press acts on the loop.
    const bool focused = start->hasFocus();
    OperationGuard::Scope scope(m_ctx.guard);
    if (!scope.active())
        return;
    // Read once: a change made while the loop runs takes effect at the next start.
    EdtBlock->interpretText();
    EnduranceLoop loop(kind,
                       CmbTestKeyType->currentIndex() == 1 ? KeyType::B : KeyType::A,
                       quint8(EdtBlock->value()),
                       m_ctx.card,
                       m_ctx.link,
                       m_ctx.pump,
                       *this,
                       [this] { return !FLoopRunning; });

    FLoopRunning = true;
    start->setEnabled(false);
    stop->setEnabled(true);
    if (focused)
        stop->setFocus(Qt::OtherFocusReason);
    // Also when something escapes from the loop. This runs before the guard gives the
    // other controls back, which leaves Start enabled as it was when clicked. Where the user
    // has put the focus meanwhile, it stays.
    const auto idle = qScopeGuard([&] {
        const bool stopFocused = stop->hasFocus();
        start->setEnabled(true);
        if (stopFocused)
            start->setFocus(Qt::OtherFocusReason);
        stop->setEnabled(false);
    });

    loop.start();
    while (FLoopRunning)
        loop.iterate();
    // Said once the loop has stopped, in place of the log line of its last iteration.
    m_ctx.guard.noteResult(runResult(kind));
}

QString PageTests::runResult(EnduranceLoop::Kind kind) const
{
    const bool read = kind == EnduranceLoop::Kind::Read;
    QStringList counts;
    for (const LoopDisplay::Field field : read ? readLoopResult : writeLoopResult)
        counts << m_labels[field]->text();
    return text::stopped.arg(read ? text::readLoopButtons : text::writeLoopButtons,
                             counts.join(text::between));
}

} // namespace mifare
