#include "main/page_data.h"

#include "card/cardops.h"
#include "link/readerlink.h"
#include "main/operationguard.h"
#include "widgets/bytelimitedit.h"
#include "widgets/sectorselector.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace {
namespace text {
const QString block = QStringLiteral("块%1");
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

struct RowEntry
{
    const char *label;
    const char *edit;
    const char *read;
    void (PageData::*readClick)();
    const char *write;
    void (PageData::*writeClick)();
    const char *init;
    void (PageData::*initClick)();
};

const RowEntry rowEntries[] = {
        {"LbHex0",
         "EdtHex0",
         "Button1",
         &PageData::Button1Click,
         "BtnWriteBlock0",
         &PageData::BtnWriteBlock0Click,
         "Button13",
         &PageData::Button13Click},
        {"LbHex1",
         "EdtHex1",
         "Button7",
         &PageData::Button7Click,
         "Button6",
         &PageData::Button6Click,
         "Button14",
         &PageData::Button14Click},
        {"LbHex2",
         "EdtHex2",
         "Button5",
         &PageData::Button5Click,
         "Button4",
         &PageData::Button4Click,
         "Button15",
         &PageData::Button15Click},
        {"LbHex3",
         "EdtHex3",
         "Button3",
         &PageData::Button3Click,
         "Button8",
         &PageData::Button8Click,
         "Button16",
         &PageData::Button16Click},
};

// The trailer is rewritten only by the key change page, never from here.
constexpr int TrailerRow = 3;

constexpr int RowTop = 20;
constexpr int RowPitch = 25;
constexpr int EditLeft = 32;
constexpr int EditWidth = 262;
constexpr int ButtonLeft = 298;
constexpr int ButtonWidth = 51;
constexpr int ButtonPitch = 53;
} // namespace

PageData::PageData(PageContext &context, QWidget *parent)
    : SectorPage("TabSheet2", "Bevel2", context, parent)
{
    createSelector(sectorButtons, "GbSec1", QRect(13, 80, 460, 121));
    connect(m_sectors, &SectorSelector::clicked, this, &PageData::Rd0Click);

    createKeyControls("LbKeyTypeRW", "CmbKeyTypeRW", "EdtInKeyRW");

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

        auto addButton = [&](const char *name,
                             const QString &caption,
                             int column,
                             void (PageData::*click)()) {
            auto *button = new QPushButton(caption, group);
            button->setObjectName(QLatin1String(name));
            button->setGeometry(ButtonLeft + ButtonPitch * column, top - 1, ButtonWidth, 24);
            connect(button, &QPushButton::clicked, this, click);
            m_ctx.guard.addControl(button);
            return button;
        };
        r.read = addButton(entry.read, text::read, 0, entry.readClick);
        r.write = addButton(entry.write, text::write, 1, entry.writeClick);
        r.init = addButton(entry.init, text::init, 2, entry.initClick);
    }
    m_rows[TrailerRow].write->setEnabled(false);
    m_rows[TrailerRow].init->setEnabled(false);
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
    runOnBlock(row, [this, row](quint8 block) {
        return m_ctx.card.WriteBlockLogged(block, m_rows[row].edit->text());
    });
}

void PageData::Button1Click()
{
    readBlockInto(0, m_rows[0].edit);
}

void PageData::Button7Click()
{
    readBlockInto(1, m_rows[1].edit);
}

void PageData::Button5Click()
{
    readBlockInto(2, m_rows[2].edit);
}

void PageData::Button3Click()
{
    readBlockInto(3, m_rows[3].edit);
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
