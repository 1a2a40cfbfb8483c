#include "main/page_options.h"

#include "link/deviceserialport.h"
#include "link/openfailure.h"
#include "link/readerlink.h"
#include "link/serialport.h"
#include "main/operationguard.h"
#include "widgets/hint.h"
#include "widgets/noticebox.h"
#include "widgets/spinedit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>

namespace mifare {

namespace {
namespace text {
const QString beep = QStringLiteral("操作完成时读写器响声提示");
const QString port = QStringLiteral("端口：");
const QString timeout = QStringLiteral("连接超时：");
const QString milliseconds = QStringLiteral("毫秒(ms)");
const QString queryType = QStringLiteral("寻卡方式：");
const QString idleCards = QStringLiteral("空闲的卡");
const QString allCards = QStringLiteral("所有卡");
const QString cannotOpen = QStringLiteral("不能打开端口！");
const QString portDevice = QStringLiteral("%1：%2");
} // namespace text

// A radio group: a captioned box of exclusive items in columns, the first one selected.
QGroupBox *radioGroup(QWidget *page,
                      const char *name,
                      const QString &caption,
                      const QStringList &items,
                      int columns,
                      QButtonGroup *&group)
{
    auto *box = new QGroupBox(caption, page);
    box->setObjectName(QLatin1String(name));
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(8, 4, 8, 4);
    group = new QButtonGroup(box);
    for (int i = 0; i < items.size(); ++i) {
        auto *item = new QRadioButton(items.at(i), box);
        item->setObjectName(QStringLiteral("%1Item%2").arg(QLatin1String(name)).arg(i));
        // The id is the item's index, which the handlers read back through checkedId: COM3 is 2.
        group->addButton(item, i);
        grid->addWidget(item, i / columns, i % columns);
    }
    // Needs at least one item, since an empty group has no button 0.
    group->button(0)->setChecked(true);
    return box;
}
} // namespace

PageOptions::PageOptions(PageContext &context, QWidget *parent)
    : Page("TabSheet6", "Bevel6", context, parent)
{
    ChkBeep = new QCheckBox(text::beep, this);
    ChkBeep->setObjectName(QStringLiteral("ChkBeep"));
    ChkBeep->setChecked(true);
    ChkBeep->setGeometry(24, 14, 300, 20);

    RgPort = radioGroup(this,
                        "RgPort",
                        text::port,
                        {QStringLiteral("COM1"),
                         QStringLiteral("COM2"),
                         QStringLiteral("COM3"),
                         QStringLiteral("COM4")},
                        4,
                        m_portItems);
    RgPort->setGeometry(24, 40, 320, 46);
    // Outside Windows a port name stands for a device; say which.
    for (QAbstractButton *item : m_portItems->buttons())
        hint::set(item,
                  text::portDevice.arg(item->text(), DeviceSerialPort::devicePath(item->text())));

    auto *label17 = new QLabel(text::timeout, this);
    label17->setObjectName(QStringLiteral("Label17"));
    label17->setGeometry(24, 100, 70, 20);
    EdtMS = new SpinEdit(this);
    EdtMS->setObjectName(QStringLiteral("EdtMS"));
    // The range goes first, because a spin box clamps a value to the range in force when it is
    // set.
    EdtMS->setRange(ReaderLink::MinTimeoutMs, ReaderLink::MaxTimeoutMs);
    EdtMS->setValue(ReaderLink::DefaultTimeoutMs);
    EdtMS->setGeometry(94, 98, 80, 24);
    label17->setBuddy(EdtMS);
    auto *label19 = new QLabel(text::milliseconds, this);
    label19->setObjectName(QStringLiteral("Label19"));
    label19->setGeometry(182, 100, 70, 20);
    // The unit, which stands after the edit on screen.
    EdtMS->setAccessibleDescription(text::milliseconds);

    RgQueryType = radioGroup(this,
                             "RgQueryType",
                             text::queryType,
                             {text::idleCards, text::allCards},
                             2,
                             m_queryItems);
    RgQueryType->setGeometry(24, 132, 320, 46);

    // Connected only after the initial values are in place, so building the page neither writes
    // these settings to the link nor opens a port.
    connect(ChkBeep, &QCheckBox::toggled, this, &PageOptions::ChkBeepClick);
    connect(EdtMS, &QSpinBox::valueChanged, this, &PageOptions::EdtMSChange);
    // A change of choice toggles two items, the old one off and the new one on; acting on the
    // second alone runs the handler once.
    connect(m_queryItems, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on)
            RgQueryTypeClick();
    });
    connect(m_portItems, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on)
            RgPortClick();
    });
    // Registering the box is enough: disabling it disables the radio buttons inside.
    m_ctx.guard.addControl(RgPort);
    // Queued: the serial layer is still in the middle of reopening when it says so.
    connect(&m_ctx.link, &ReaderLink::portReopened, this, &PageOptions::relink, Qt::QueuedConnection);
}

void PageOptions::ChkBeepClick()
{
    m_ctx.link.FBeepEnabled = ChkBeep->isChecked();
}

void PageOptions::EdtMSChange()
{
    m_ctx.link.FTimeoutMs = EdtMS->value();
}

void PageOptions::RgQueryTypeClick()
{
    // The item's index is itself the request mode, 0 for idle cards and 1 for all cards, so the
    // items must keep their order.
    m_ctx.link.FRequestMode = quint8(m_queryItems->checkedId());
}

void PageOptions::RgPortClick()
{
    OperationGuard::Scope scope(m_ctx.guard);
    if (!scope.active())
        return;
    m_relinkPending = false;
    const ReaderLink::ConnectOutcome outcome = m_ctx.link.connectPort(m_portItems->checkedId());
    if (outcome == ReaderLink::ConnectOutcome::OpenFailed) {
        // The box, where the eye is, says why below its own words; the status bar keeps the
        // reason once it is gone.
        const QString why = openfailure::text(m_ctx.link.port().lastOpenFailure());
        emit portProblem(why);
        noticebox::show(window(), text::cannotOpen, why);
        return;
    }
    emit portProblem(QString());
    if (outcome == ReaderLink::ConnectOutcome::Linked)
        m_ctx.link.ReaderBeep();
}

void PageOptions::relink()
{
    emit portProblem(QString());
    if (m_ctx.guard.busy()) {
        // The signal can come more than once during an operation; while the flag is set, no second
        // action is queued.
        if (!m_relinkPending) {
            m_relinkPending = true;
            m_ctx.guard.whenIdle([this] {
                // The guard runs queued actions from the destructor of the ending scope, at the
                // tail of the finished handler. The zero timer moves the relink to a later turn of
                // the event loop.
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
    // Checked on arrival, as the signal was queued and things may have changed since: a closed
    // port, a link that awaits no answer or one that is shut down needs no test.
    if (!link.port().isOpen() || !link.awaitingAnswer() || link.isShutDown())
        return;
    // The guard was found idle above, so this scope is active without asking. It keeps other
    // operations out during the test.
    OperationGuard::Scope scope(m_ctx.guard);
    if (link.testOpenPort() == ReaderLink::ConnectOutcome::Linked)
        link.ReaderBeep();
}

} // namespace mifare
