#include "main/page_basic.h"

#include "card/cardops.h"
#include "link/readerlink.h"
#include "widgets/operationguard.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace mifare {

namespace {
namespace text {
const QString cardType = QStringLiteral("卡类型");
const QString serial = QStringLiteral("序列号");
const QString request = QStringLiteral("寻卡");
const QString antiCollision = QStringLiteral("防冲撞");
const QString select = QStringLiteral("选择");
const QString halt = QStringLiteral("终止");
} // namespace text
} // namespace

PageBasic::PageBasic(PageContext &context, QWidget *parent)
    : Page("TabSheet1", "Bevel1", context, parent)
{
    auto addField =
            [this](const char *labelName, const QString &caption, const char *editName, int top) {
                auto *label = new QLabel(caption, this);
                label->setObjectName(QLatin1String(labelName));
                label->setGeometry(60, top + 3, 60, 18);
                auto *edit = new QLineEdit(this);
                edit->setObjectName(QLatin1String(editName));
                edit->setReadOnly(true);
                edit->setGeometry(124, top, 200, 24);
                label->setBuddy(edit);
                return edit;
            };
    EdtCardType = addField("Label2", text::cardType, "EdtCardType", 36);
    EdtSN = addField("Label30", text::serial, "EdtSN", 72);

    // Pointers to members let one loop both store each button in its public field and connect its
    // handler. The caption is a reference, so it must be bound to a string that outlives the
    // table, as the constants above do.
    struct ButtonRow
    {
        QPushButton *PageBasic::*button;
        const char *name;
        const QString &caption;
        void (PageBasic::*handler)();
    };
    const ButtonRow rows[] = {
            {&PageBasic::Button9, "Button9", text::request, &PageBasic::Button9Click},
            {&PageBasic::Button10, "Button10", text::antiCollision, &PageBasic::Button10Click},
            {&PageBasic::Button11, "Button11", text::select, &PageBasic::Button11Click},
            {&PageBasic::Button12, "Button12", text::halt, &PageBasic::Button12Click},
    };
    int left = 60;
    for (const ButtonRow &row : rows) {
        auto *button = new QPushButton(row.caption, this);
        button->setObjectName(QLatin1String(row.name));
        button->setGeometry(left, 124, 80, 26);
        connect(button, &QPushButton::clicked, this, row.handler);
        m_ctx.guard.addControl(button);
        this->*row.button = button;
        // A width of 80 and a gap of 16 put the buttons at 60, 156, 252 and 348.
        left += 96;
    }
}

// The scope lasts until the return, so the buttons come back only after the beep. A press during
// another operation ends before the card is touched, and a failed operation just stays silent
// here.
void PageBasic::runAndBeep(bool (CardOps::*operation)())
{
    OperationGuard::Scope scope(m_ctx.guard);
    if (!scope.active())
        return;
    if ((m_ctx.card.*operation)())
        m_ctx.link.ReaderBeep();
}

void PageBasic::Button9Click()
{
    runAndBeep(&CardOps::RequestCard);
}

void PageBasic::Button10Click()
{
    runAndBeep(&CardOps::AntiCollision);
}

void PageBasic::Button11Click()
{
    runAndBeep(&CardOps::SelectCard);
}

void PageBasic::Button12Click()
{
    runAndBeep(&CardOps::HaltCard);
}

} // namespace mifare
