#include "main/page_value.h"

#include "card/cardops.h"
#include "card/console.h"
#include "card/hextext.h"
#include "link/readerlink.h"
#include "main/operationguard.h"
#include "widgets/bytelimitedit.h"
#include "widgets/sectorselector.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <optional>

namespace {
namespace text {
const QString operand = QStringLiteral("操作值：");
const QString block = QStringLiteral("块%1");
const QString read = QStringLiteral("读出");
const QString increment = QStringLiteral("加值");
const QString decrement = QStringLiteral("减值");
const QString init = QStringLiteral("初始化");
const QString badOperand = QStringLiteral("请输入正确的块操作值！");
} // namespace text

const SectorSelector::Names sectorButtons = {"RdInc",
                                             "RadioButton2",
                                             "RadioButton3",
                                             "RadioButton4",
                                             "RadioButton8",
                                             "RadioButton7",
                                             "RadioButton6",
                                             "RadioButton5",
                                             "RadioButton12",
                                             "RadioButton11",
                                             "RadioButton10",
                                             "RadioButton9",
                                             "RadioButton16",
                                             "RadioButton15",
                                             "RadioButton14",
                                             "RadioButton13"};

using Click = void (PageValue::*)();

struct ButtonEntry
{
    const char *name;
    Click click; // none for the trailer's value buttons, which stay disabled
};

struct RowEntry
{
    const char *label;
    const char *edit;
    ButtonEntry read;
    ButtonEntry increment;
    ButtonEntry decrement;
    ButtonEntry init;
};

const RowEntry rowEntries[] = {
        {"Label7",
         "EdtBlock0",
         {"Button18", &PageValue::Button18Click},
         {"Button19", &PageValue::Button19Click},
         {"Button25", &PageValue::Button25Click},
         {"Button29", &PageValue::Button29Click}},
        {"Label8",
         "EdtBlock1",
         {"Button24", &PageValue::Button24Click},
         {"Button23", &PageValue::Button23Click},
         {"Button26", &PageValue::Button26Click},
         {"Button30", &PageValue::Button30Click}},
        {"Label9",
         "EdtBlock2",
         {"Button22", &PageValue::Button22Click},
         {"Button21", &PageValue::Button21Click},
         {"Button27", &PageValue::Button27Click},
         {"Button31", &PageValue::Button31Click}},
        {"Label10",
         "EdtBlock3",
         {"Button20", &PageValue::Button20Click},
         {"Button17", nullptr},
         {"Button28", nullptr},
         {"Button32", nullptr}},
};

constexpr int RowTop = 20;
constexpr int RowPitch = 25;
constexpr int EditLeft = 32;
constexpr int EditWidth = 246;
constexpr int ButtonLeft = 282;
constexpr int ButtonWidth = 42;
constexpr int ButtonPitch = 44;
} // namespace

PageValue::PageValue(PageContext &context, QWidget *parent)
    : SectorPage("TabSheet3", "Bevel7", context, parent)
{
    createSelector(sectorButtons, "GbSec2", QRect(13, 80, 460, 121));
    connect(m_sectors, &SectorSelector::clicked, this, &PageValue::RdIncClick);

    Label11 = createKeyControls("Label11", "CmbKeyTypeBlock", "EdtInKeyBlock");
    EdtBlockData = new ByteLimitEdit(8, this);
    EdtBlockData->setObjectName(QStringLiteral("EdtBlockData"));
    EdtBlockData->setGeometry(sideField(54));
    Label12 = new QLabel(text::operand, this);
    Label12->setObjectName(QStringLiteral("Label12"));
    Label12->setGeometry(sideLabel(54));
    Label12->setBuddy(EdtBlockData);

    QGroupBox *group = m_sectors->group();
    for (int row = 0; row < 4; ++row) {
        const RowEntry &entry = rowEntries[row];
        const int top = RowTop + RowPitch * row;
        BlockRow &r = m_rows[row];

        r.label = new QLabel(text::block.arg(row), group);
        r.label->setObjectName(QLatin1String(entry.label));
        r.label->setGeometry(8, top + 3, EditLeft - 8, 16);
        r.edit = new ByteLimitEdit(32, group);
        r.edit->setObjectName(QLatin1String(entry.edit));
        r.edit->setGeometry(EditLeft, top, EditWidth, 22);
        r.label->setBuddy(r.edit);

        auto addButton = [&](const ButtonEntry &button, const QString &caption, int column) {
            auto *b = new QPushButton(caption, group);
            b->setObjectName(QLatin1String(button.name));
            b->setGeometry(ButtonLeft + ButtonPitch * column, top - 1, ButtonWidth, 24);
            if (button.click)
                connect(b, &QPushButton::clicked, this, button.click);
            else
                b->setEnabled(false); // for the trailer only reading is offered
            m_ctx.guard.addControl(b);
            return b;
        };
        r.read = addButton(entry.read, text::read, 0);
        r.increment = addButton(entry.increment, text::increment, 1);
        r.decrement = addButton(entry.decrement, text::decrement, 2);
        r.init = addButton(entry.init, text::init, 3);
    }
}

void PageValue::RdIncClick(QAbstractButton *sender)
{
    m_sectors->select(sender);
}

bool PageValue::PrepareSectorBlock(quint8 sector)
{
    return prepareSector(sector);
}

void PageValue::ValueOperation(bool increment, int row)
{
    OperationGuard::Scope scope(m_ctx.guard);
    if (!scope.active())
        return;
    const std::optional<quint32> operand = hextext::parseOperand(EdtBlockData->text());
    if (!operand) {
        m_ctx.console.notice(text::badOperand);
        return;
    }
    const quint8 block = quint8(m_sectors->sector() * 4 + row);
    if (m_ctx.card.ValueCommand(increment, block, *operand))
        m_ctx.link.ReaderBeep();
}

void PageValue::Button18Click()
{
    readBlockInto(0, m_rows[0].edit);
}

void PageValue::Button24Click()
{
    readBlockInto(1, m_rows[1].edit);
}

void PageValue::Button22Click()
{
    readBlockInto(2, m_rows[2].edit);
}

void PageValue::Button20Click()
{
    readBlockInto(3, m_rows[3].edit);
}

void PageValue::Button19Click()
{
    ValueOperation(true, 0);
}

void PageValue::Button23Click()
{
    ValueOperation(true, 1);
}

void PageValue::Button21Click()
{
    ValueOperation(true, 2);
}

void PageValue::Button25Click()
{
    ValueOperation(false, 0);
}

void PageValue::Button26Click()
{
    ValueOperation(false, 1);
}

void PageValue::Button27Click()
{
    ValueOperation(false, 2);
}

void PageValue::Button29Click()
{
    initBlock(0);
}

void PageValue::Button30Click()
{
    initBlock(1);
}

void PageValue::Button31Click()
{
    initBlock(2);
}
