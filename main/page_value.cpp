#include "main/page_value.h"

#include "card/cardops.h"
#include "card/console.h"
#include "link/readerlink.h"
#include "protocol/cardlayout.h"
#include "text/hextext.h"
#include "widgets/bytelimitedit.h"
#include "widgets/operationguard.h"
#include "widgets/sectorselector.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <optional>

namespace mifare {

namespace {
namespace text {
const QString operand = QStringLiteral("操作值：");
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

// The trailer's row offers reading only: its value buttons have no handler.
const SectorPage::RowTable<PageValue, 4> rowTable = {{
        {"Label7",
         "EdtBlock0",
         {{{"Button18", &PageValue::Button18Click},
           {"Button19", &PageValue::Button19Click},
           {"Button25", &PageValue::Button25Click},
           {"Button29", &PageValue::Button29Click}}}},
        {"Label8",
         "EdtBlock1",
         {{{"Button24", &PageValue::Button24Click},
           {"Button23", &PageValue::Button23Click},
           {"Button26", &PageValue::Button26Click},
           {"Button30", &PageValue::Button30Click}}}},
        {"Label9",
         "EdtBlock2",
         {{{"Button22", &PageValue::Button22Click},
           {"Button21", &PageValue::Button21Click},
           {"Button27", &PageValue::Button27Click},
           {"Button31", &PageValue::Button31Click}}}},
        {"Label10",
         "EdtBlock3",
         {{{"Button20", &PageValue::Button20Click},
           {"Button17", nullptr},
           {"Button28", nullptr},
           {"Button32", nullptr}}}},
}};

constexpr SectorPage::RowGeometry rowGeometry{246, 282, 42, 44};
} // namespace

PageValue::PageValue(PageContext &context, QWidget *parent)
    : SectorPage("TabSheet3", "Bevel7", context, parent)
{
    // The selector comes first: the connection below uses it, and the rows are placed inside its
    // group. The height of 121 pixels takes four rows, the last row's buttons ending at 118.
    createSelector(sectorButtons, "GbSec2", QRect(13, 80, 460, 121));
    // Connected before createRows adds the rows' own handlers for this signal. Qt calls them in
    // the order of connection, so select() has run when the rows ask for the sector.
    connect(m_sectors, &SectorSelector::chosen, this, &PageValue::RdIncClick);

    // Besides the label this sets up the key mode and key fields that prepareSector reads.
    Label11 = createKeyControls("Label11", "CmbKeyTypeBlock", "EdtInKeyBlock");
    EdtBlockData = new ByteLimitEdit(8, this);
    EdtBlockData->setObjectName(QStringLiteral("EdtBlockData"));
    EdtBlockData->setGeometry(sideField(54));
    Label12 = new QLabel(text::operand, this);
    Label12->setObjectName(QStringLiteral("Label12"));
    Label12->setGeometry(sideLabel(54));
    Label12->setBuddy(EdtBlockData);

    // The captions stand in the same column order as the handlers in each row of rowTable; reorder
    // both together.
    createRows(rowTable, {text::read, text::increment, text::decrement, text::init}, rowGeometry);
}

void PageValue::RdIncClick(QAbstractButton *sender)
{
    m_sectors->select(sender);
}

// Reached from runOnBlock and refreshFromCard through prepare(). False keeps them from reading or
// writing a block.
bool PageValue::PrepareSectorBlock(quint8 sector)
{
    return prepareSector(sector);
}

void PageValue::ValueOperation(bool increment, int row)
{
    // While another operation holds the guard, the click is dropped without a notice.
    OperationGuard::Scope scope(m_ctx.guard);
    if (!scope.active())
        return;
    const std::optional<quint32> operand = hextext::parseOperand(EdtBlockData->text());
    if (!operand) {
        m_ctx.console.notice(text::badOperand);
        return;
    }
    // Sector 2, row 1 gives block 9.
    const quint8 block = quint8(cardlayout::blockOf(m_sectors->sector(), row));
    if (m_ctx.card.ValueCommand(increment, block, *operand)) {
        // The text still shows the value from before the command, so the row must no longer count
        // as the card's content.
        cardBlockChanged(row, block);
        m_ctx.link.ReaderBeep();
    }
}

// Button numbers do not follow the rows. The row passed here has to agree with the handler's place
// in rowTable, or the button would act on another row than its own.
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

// Rows 0 to 2 only: row 3 is the trailer, where a value would overwrite the keys and access bits.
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

} // namespace mifare
