#include "main/page_download.h"

#include "keys/keydownload.h"
#include "link/readerlink.h"
#include "widgets/bytelimitedit.h"
#include "widgets/operationguard.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace mifare {

namespace {
namespace text {
const QString sector = QStringLiteral("扇区%1");
// What a screen reader calls the key edit beside a sector's box.
const QString sectorKey = QStringLiteral("扇区%1密码");
const QString keyType = QStringLiteral("下载类型");
const QStringList keyTypes = {QStringLiteral("KEYA"), QStringLiteral("KEYB")};
const QString download = QStringLiteral("下载");
const QString tickAll = QStringLiteral("全选");
const QString tickNone = QStringLiteral("全不选");
} // namespace text

constexpr int SectorsPerColumn = 8;
// In typed characters: two hex digits for each of the 6 key bytes.
constexpr int KeyLength = 12;
constexpr int RowTop = 10;
constexpr int RowHeight = 24;
constexpr int ColumnLeft[] = {14, 196};
constexpr int CheckWidth = 60;
constexpr int EditWidth = 110;
constexpr int EditHeight = 20;
constexpr int SideLeft = 388;
} // namespace

PageDownload::PageDownload(PageContext &context, QWidget *parent)
    : Page("TabSheet4", "Bevel3", context, parent)
{
    for (int s = 0; s < 16; ++s) {
        // Sectors 0 to 7 fill the left column and 8 to 15 the right. For sector 10, 10 / 8 = 1
        // gives left 196, and 10 % 8 = 2 gives top 10 + 24 * 2 = 58. More sectors would need
        // another entry in ColumnLeft.
        const int left = ColumnLeft[s / SectorsPerColumn];
        const int top = RowTop + RowHeight * (s % SectorsPerColumn);
        auto *tick = new QCheckBox(text::sector.arg(s), this);
        tick->setObjectName(QStringLiteral("Ck%1").arg(s));
        tick->setChecked(true);
        tick->setGeometry(left, top + 1, CheckWidth, EditHeight - 2);
        auto *edit = new ByteLimitEdit(KeyLength, this);
        edit->setObjectName(QStringLiteral("EdtKey%1").arg(s));
        edit->setGeometry(left + CheckWidth + 4, top, EditWidth, EditHeight);
        edit->setAccessibleName(text::sectorKey.arg(s));
        Ck[s] = tick;
        EdtKey[s] = edit;
    }
    // Loading one key should not take unticking fifteen boxes: every box offers both.
    auto *tickAll = new QAction(text::tickAll, this);
    tickAll->setObjectName(QStringLiteral("ActTickAll"));
    auto *tickNone = new QAction(text::tickNone, this);
    tickNone->setObjectName(QStringLiteral("ActTickNone"));
    connect(tickAll, &QAction::triggered, this, [this] { tickEverySector(true); });
    connect(tickNone, &QAction::triggered, this, [this] { tickEverySector(false); });
    // All boxes share the same two actions, and with this policy Qt builds the context menu from
    // them. The loop relies on Ck having been filled above.
    for (QCheckBox *tick : Ck) {
        tick->addAction(tickAll);
        tick->addAction(tickNone);
        tick->setContextMenuPolicy(Qt::ActionsContextMenu);
    }

    Label13 = new QLabel(text::keyType, this);
    Label13->setObjectName(QStringLiteral("Label13"));
    Label13->setGeometry(SideLeft, RowTop + 2, 88, 16);
    CmbDownKeyType = new QComboBox(this);
    CmbDownKeyType->setObjectName(QStringLiteral("CmbDownKeyType"));
    // The order counts: the current index, 0 for KEYA and 1 for KEYB, is sent as the key type.
    CmbDownKeyType->addItems(text::keyTypes);
    CmbDownKeyType->setGeometry(SideLeft, RowTop + 20, 88, 22);
    Label13->setBuddy(CmbDownKeyType);
    BtnDownKeys = new QPushButton(text::download, this);
    BtnDownKeys->setObjectName(QStringLiteral("BtnDownKeys"));
    BtnDownKeys->setGeometry(SideLeft, RowTop + 56, 88, 26);
    connect(BtnDownKeys, &QPushButton::clicked, this, &PageDownload::BtnDownKeysClick);
    m_ctx.guard.addControl(BtnDownKeys);
}

void PageDownload::tickEverySector(bool ticked)
{
    for (QCheckBox *tick : Ck)
        tick->setChecked(ticked);
}

void PageDownload::BtnDownKeysClick()
{
    OperationGuard::Scope scope(m_ctx.guard);
    if (!scope.active())
        return;
    // Every ticked key is checked before the first one goes out, so that a typing slip in
    // a late sector does not leave the reader with half of a new key set.
    DownloadEntries entries;
    for (int s = 0; s < 16; ++s) {
        // Unticked sectors are passed in as well, with the tick as an argument. A false result
        // leaves the handler with nothing sent, and the entries gathered so far are dropped.
        if (!ParseDownloadKey(s, Ck[s]->isChecked(), EdtKey[s]->text(), entries, m_ctx.console))
            return;
    }
    // The key type is read here, once for the whole list, so one download loads keys of a single
    // type.
    if (SendDownloadEntries(m_ctx.link,
                            m_ctx.console,
                            quint8(CmbDownKeyType->currentIndex()),
                            entries)) {
        m_ctx.link.ReaderBeep();
    }
}

} // namespace mifare
