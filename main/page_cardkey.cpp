#include "main/page_cardkey.h"

#include "card/cardops.h"
#include "card/cardtexts.h"
#include "card/console.h"
#include "keys/trailer.h"
#include "link/readerlink.h"
#include "protocol/cardlayout.h"
#include "text/hextext.h"
#include "widgets/bytelimitedit.h"
#include "widgets/operationguard.h"
#include "widgets/sectorselector.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace mifare {

namespace {
namespace text {
const QString keyA = QStringLiteral("KEYA");
const QString keyB = QStringLiteral("KEYB");
const QString accessBits = QStringLiteral("控制位");
const QString change = QStringLiteral("修改");
const QString incomplete = QStringLiteral("请输入完整的密码/控制位！");
const QString badKeyA = QStringLiteral("请输入正确的KEYA！");
const QString badAccessBits = QStringLiteral("请输入正确的控制位！");
const QString badKeyB = QStringLiteral("请输入正确的KEYB！");
const QString changeOk = QStringLiteral("修改卡密码成功！");
const QString changeFailed = QStringLiteral("修改卡密码失败！");
} // namespace text

// The numbers in these names do not rise with the position: the fifth entry carries 23 and the
// eighth 20. Keep the order as it stands rather than sorting it.
const SectorSelector::Names sectorButtons = {"RbCardSecor",
                                             "RadioButton17",
                                             "RadioButton18",
                                             "RadioButton19",
                                             "RadioButton23",
                                             "RadioButton22",
                                             "RadioButton21",
                                             "RadioButton20",
                                             "RadioButton27",
                                             "RadioButton26",
                                             "RadioButton25",
                                             "RadioButton24",
                                             "RadioButton31",
                                             "RadioButton30",
                                             "RadioButton29",
                                             "RadioButton28"};

constexpr int ChangeButtonLeft = 330;
} // namespace

PageCardKey::PageCardKey(PageContext &context, QWidget *parent)
    : SectorPage("TabSheet5", "Bevel4", context, parent)
{
    // Has to come first, since the signal and the group box used below belong to m_sectors.
    createSelector(sectorButtons, "GbSec3", QRect(13, 88, 236, 97));
    connect(m_sectors, &SectorSelector::chosen, this, &PageCardKey::RbCardSecorClick);

    Label18 = createKeyControls("Label18", "CmbKeyTypeEdit", "EdtInKeyEdit");

    // On screen key B stands above the access bytes; the checks still take them in the
    // trailer's own order, the access bytes before key B.
    struct Entry
    {
        QLabel *PageCardKey::*label;
        const char *labelName;
        const QString &caption;
        ByteLimitEdit *PageCardKey::*edit;
        const char *editName;
        // Counts typed characters, two hex digits to a byte: 12 make a 6-byte key and 8 make the 4
        // access bytes, so the trailer comes to 6 + 4 + 6 = 16 bytes.
        int maxBytes;
    };
    const Entry entries[] = {
            {&PageCardKey::Label14, "Label14", text::keyA, &PageCardKey::EdtKeyA, "EdtKeyA", 12},
            {&PageCardKey::Label15, "Label15", text::keyB, &PageCardKey::EdtKeyB, "EdtKeyB", 12},
            {&PageCardKey::Label16, "Label16", text::accessBits, &PageCardKey::EdtKeyC, "EdtKeyC", 8},
    };
    // As children of the box, the labels and edits are positioned from its corner, not the page's.
    QGroupBox *group = m_sectors->group();
    int top = 20;
    for (const Entry &entry : entries) {
        auto *label = new QLabel(entry.caption, group);
        label->setObjectName(QLatin1String(entry.labelName));
        label->setGeometry(14, top + 2, 44, 16);
        auto *edit = new ByteLimitEdit(entry.maxBytes, group);
        edit->setObjectName(QLatin1String(entry.editName));
        edit->setGeometry(62, top, 150, 20);
        label->setBuddy(edit);
        this->*entry.label = label;
        this->*entry.edit = edit;
        top += 24;
    }

    BtnChangeKey = new QPushButton(text::change, this);
    BtnChangeKey->setObjectName(QStringLiteral("BtnChangeKey"));
    BtnChangeKey->setGeometry(ChangeButtonLeft, 159, 96, 26);
    connect(BtnChangeKey, &QPushButton::clicked, this, &PageCardKey::BtnChangeKeyClick);
    m_ctx.guard.addControl(BtnChangeKey);
}

void PageCardKey::RbCardSecorClick(QAbstractButton *sender)
{
    m_sectors->select(sender);
}

// The override of prepare in the header leads here as well, so the base class and the change
// button prepare a sector the same way.
bool PageCardKey::PrepareSectorEdit(quint8 sector)
{
    return prepareSector(sector);
}

void PageCardKey::BtnChangeKeyClick()
{
    OperationGuard::Scope scope(m_ctx.guard);
    if (!scope.active())
        return;
    Block image{};
    // EdtKeyC holds the access bytes and goes second. The image is used only after Ok; each other
    // result shows its own notice and returns.
    switch (trailer::build(EdtKeyA->text(), EdtKeyC->text(), EdtKeyB->text(), image)) {
    case trailer::Check::Ok:
        break;
    case trailer::Check::Incomplete:
        m_ctx.console.notice(text::incomplete);
        return;
    case trailer::Check::BadKeyA:
        m_ctx.console.notice(text::badKeyA);
        return;
    case trailer::Check::BadAccessBits:
        m_ctx.console.notice(text::badAccessBits);
        return;
    case trailer::Check::BadKeyB:
        m_ctx.console.notice(text::badKeyB);
        return;
    case trailer::Check::BlocksSector:
        // The card would take these bytes and never open the sector again.
        m_ctx.console.notice(cardtext::blocksSector);
        return;
    }

    // Read once into a local: the selector stays usable while the reader is awaited, and the
    // sector that was prepared must be the one that is written.
    const quint8 sector = quint8(m_sectors->sector());
    if (PrepareSectorEdit(sector)) {
        // With four blocks to a sector, sector 2 covers blocks 8 to 11 and its trailer is block
        // 11.
        const quint8 block = quint8(cardlayout::trailerOf(sector));
        const bool ok = m_ctx.card.writeBlock(block, image).ok();
        // Only an attempted write is logged here; when preparing fails, this handler adds no line.
        m_ctx.console.appendLog(ok ? text::changeOk : text::changeFailed);
    }
    // Reached after a failed preparation or write too, so the log line tells the result, not the
    // beep.
    m_ctx.link.ReaderBeep();
}

} // namespace mifare
