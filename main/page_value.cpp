#include "main/page_value.h"

#include "card/cardops.h"
#include "card/console.h"
#include "card/hextext.h"
#include "link/readerlink.h"
#include "main/operationguard.h"
#include "widgets/bytelimitedit.h"
#include "widgets/keymodes.h"
#include "widgets/sectorselector.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <optional>

namespace {
namespace text {
const QString keyMode = QStringLiteral("密码校验：");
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

constexpr int SideLabelLeft = 262;
constexpr int SideFieldLeft = 330;
constexpr int SideFieldWidth = 140;
constexpr int RowTop = 20;
constexpr int RowPitch = 25;
constexpr int EditLeft = 32;
constexpr int EditWidth = 246;
constexpr int ButtonLeft = 282;
constexpr int ButtonWidth = 42;
constexpr int ButtonPitch = 44;
} // namespace

PageValue::PageValue(PageContext &context, QWidget *parent)
    : Page("TabSheet3", "Bevel7", context, parent)
{
    m_sectors = new SectorSelector(this, sectorButtons, "GbSec2", QRect(13, 80, 460, 121));
    connect(m_sectors, &SectorSelector::clicked, this, &PageValue::RdIncClick);

    auto addField = [this](const char *labelName,
                           const QString &caption,
                           QWidget *field,
                           const char *fieldName,
                           int top) {
        field->setObjectName(QLatin1String(fieldName));
        field->setGeometry(SideFieldLeft, top, SideFieldWidth, 22);
        QLabel *label = nullptr;
        if (labelName) {
            label = new QLabel(caption, this);
            label->setObjectName(QLatin1String(labelName));
            label->setGeometry(SideLabelLeft, top + 4, SideFieldLeft - SideLabelLeft, 16);
            label->setBuddy(field);
        }
        return label;
    };
    CmbKeyTypeBlock = new QComboBox(this);
    CmbKeyTypeBlock->addItems(keymodes::items());
    Label11 = addField("Label11", text::keyMode, CmbKeyTypeBlock, "CmbKeyTypeBlock", 4);
    EdtInKeyBlock = new ByteLimitEdit(12, this);
    addField(nullptr, {}, EdtInKeyBlock, "EdtInKeyBlock", 29);
    EdtBlockData = new ByteLimitEdit(8, this);
    Label12 = addField("Label12", text::operand, EdtBlockData, "EdtBlockData", 54);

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
    return m_ctx.card.PrepareSector(sector, CmbKeyTypeBlock->currentIndex(), EdtInKeyBlock->text());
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

void PageValue::runOnRow(int row, const std::function<bool(quint8 block)> &step)
{
    OperationGuard::Scope scope(m_ctx.guard);
    if (!scope.active())
        return;
    // The sector is taken once: the selector stays live while the reader is busy.
    const quint8 sector = quint8(m_sectors->sector());
    if (!PrepareSectorBlock(sector))
        return;
    if (step(quint8(sector * 4 + row)))
        m_ctx.link.ReaderBeep();
}

void PageValue::readRow(int row)
{
    std::optional<QString> blockText;
    runOnRow(row, [this, &blockText](quint8 block) {
        blockText.emplace();
        return m_ctx.card.ReadBlockLogged(block, *blockText);
    });
    // Also after a failed read, which empties the row: no stale data passes for the card's.
    if (blockText)
        m_rows[row].edit->setText(*blockText);
}

void PageValue::initRow(int row)
{
    runOnRow(row, [this](quint8 block) { return m_ctx.card.InitValueBlock(block); });
}

void PageValue::Button18Click()
{
    readRow(0);
}

void PageValue::Button24Click()
{
    readRow(1);
}

void PageValue::Button22Click()
{
    readRow(2);
}

void PageValue::Button20Click()
{
    readRow(3);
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
    initRow(0);
}

void PageValue::Button30Click()
{
    initRow(1);
}

void PageValue::Button31Click()
{
    initRow(2);
}
