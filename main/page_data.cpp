#include "main/page_data.h"

#include "card/cardops.h"
#include "link/readerlink.h"
#include "main/wholecardmenu.h"
#include "widgets/bytelimitedit.h"
#include "widgets/operationguard.h"
#include "widgets/sectorselector.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace mifare {

namespace {
namespace text {
const QString read = QStringLiteral("读数据");
const QString write = QStringLiteral("写数据");
const QString init = QStringLiteral("初始化");
} // namespace text

const SectorSelector::Names sectorButtons = {"Rd0",
                                             "Rd1",
                                             "Rd2",
                                             "Rd3",
                                             "Rd4",
                                             "Rd5",
                                             "Rd6",
                                             "Rd7",
                                             "Rd8",
                                             "Rd9",
                                             "Rd10",
                                             "Rd11",
                                             "Rd12",
                                             "Rd13",
                                             "Rd14",
                                             "Rd15"};

// One entry for each row: label name, edit name, then the buttons in the order read, write,
// initialise. The numbers in the button names do not follow the rows, so look a handler up here:
// Button6 writes row 1 and Button4 row 2.
const SectorPage::RowTable<PageData, 3> rowTable = {{
        {"LbHex0",
         "EdtHex0",
         {{{"Button1", &PageData::Button1Click},
           {"BtnWriteBlock0", &PageData::BtnWriteBlock0Click},
           {"Button13", &PageData::Button13Click}}}},
        {"LbHex1",
         "EdtHex1",
         {{{"Button7", &PageData::Button7Click},
           {"Button6", &PageData::Button6Click},
           {"Button14", &PageData::Button14Click}}}},
        {"LbHex2",
         "EdtHex2",
         {{{"Button5", &PageData::Button5Click},
           {"Button4", &PageData::Button4Click},
           {"Button15", &PageData::Button15Click}}}},
        {"LbHex3",
         "EdtHex3",
         {{{"Button3", &PageData::Button3Click},
           {"Button8", &PageData::Button8Click},
           {"Button16", &PageData::Button16Click}}}},
}};

// Indexes the buttons of a row, so the order must match the button lists in rowTable and the
// captions passed to createRows.
enum Column { ReadColumn, WriteColumn, InitColumn };

constexpr SectorPage::RowGeometry rowGeometry{262, 298, 51, 53};
} // namespace

PageData::PageData(PageContext &context, QWidget *parent)
    : SectorPage("TabSheet2", "Bevel2", context, parent)
{
    createSelector(sectorButtons, "GbSec1", QRect(13, 80, 460, 121));
    connect(m_sectors, &SectorSelector::chosen, this, &PageData::Rd0Click);

    createKeyControls("LbKeyTypeRW", "CmbKeyTypeRW", "EdtInKeyRW");

    // Must run before the lines below, which index m_rows.
    createRows(rowTable, {text::read, text::write, text::init}, rowGeometry);
    // The trailer is rewritten only by the key change page, never from here.
    m_rows[cardlayout::TrailerRow].buttons[WriteColumn]->setEnabled(false);
    // The guard puts back the state it found, so both buttons stay disabled after an operation.
    m_rows[cardlayout::TrailerRow].buttons[InitColumn]->setEnabled(false);

    m_wholeCard = new WholeCardMenu(this, m_ctx);
    // Queued: the whole-card run still holds the reader when it says so.
    connect(m_wholeCard,
            &WholeCardMenu::cardWritten,
            this,
            &SectorPage::refreshFromCard,
            Qt::QueuedConnection);
}

void PageData::Rd0Click(QAbstractButton *sender)
{
    m_sectors->select(sender);
}

bool PageData::PrepareSectorRW(quint8 sector)
{
    return prepareSector(sector);
}

void PageData::writeRow(int row)
{
    if (!mayWrite(row, m_rows[row].edit->text()))
        return;
    runOnBlock(row, [this, row](quint8 block) {
        const QString blockText = m_rows[row].edit->text();
        const bool written = m_ctx.card.WriteBlockLogged(block, blockText);
        // The row now shows what the card's block holds.
        if (written)
            showCardBlock(row, blockText, block);
        return written;
    });
}

void PageData::Button1Click()
{
    readRow(0);
}

void PageData::Button7Click()
{
    readRow(1);
}

void PageData::Button5Click()
{
    readRow(2);
}

void PageData::Button3Click()
{
    readRow(3);
}

void PageData::BtnWriteBlock0Click()
{
    writeRow(0);
}

void PageData::Button6Click()
{
    writeRow(1);
}

void PageData::Button4Click()
{
    writeRow(2);
}

// The constructor disables this button, so a click does not get here; the handler fills the place
// that the table has for it.
void PageData::Button8Click()
{
    writeRow(3);
}

void PageData::Button13Click()
{
    initBlock(0);
}

void PageData::Button14Click()
{
    initBlock(1);
}

void PageData::Button15Click()
{
    initBlock(2);
}

void PageData::Button16Click()
{
    initBlock(3);
}

} // namespace mifare
