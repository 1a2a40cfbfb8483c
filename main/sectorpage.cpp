#include "main/sectorpage.h"

#include "card/block0.h"
#include "card/blockinfo.h"
#include "card/cardops.h"
#include "card/valueblock.h"
#include "link/readerlink.h"
#include "protocol/cardlayout.h"
#include "text/hextext.h"
#include "widgets/bytelimitedit.h"
#include "widgets/hint.h"
#include "widgets/keymodes.h"
#include "widgets/noticebox.h"
#include "widgets/operationguard.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <optional>

namespace mifare {

namespace {
namespace text {
const QString keyMode = QStringLiteral("密码校验：");
// The key typed for the direct key modes, which has no caption on screen.
const QString key = QStringLiteral("密码");
const QString block = QStringLiteral("块%1");
// Which row a button acts on: every row has the same buttons.
const QString rowButtons = QStringLiteral("扇区%1 块%2");
// Where a row's text came from, before what it means.
const QString cardBlock = QStringLiteral("块%1（扇区%2）：");
} // namespace text

// Rows start at 20, 45, 70 and 95 within the group; with fields 22 pixels high, 3 pixels stay free
// between them.
constexpr int RowTop = 20;
constexpr int RowPitch = 25;
constexpr int RowLabelLeft = 8;
constexpr int RowEditLeft = 32;
constexpr int BlockDigits = 2 * cardlayout::BlockSize;

constexpr int SideLabelLeft = 262;
constexpr int SideFieldLeft = 330;
constexpr int SideFieldWidth = 140;
constexpr int KeyDigits = 2 * cardlayout::KeySize;
} // namespace

SectorPage::SectorPage(const char *pageName,
                       const char *bevelName,
                       PageContext &context,
                       QWidget *parent)
    : Page(pageName, bevelName, context, parent)
{}

QRect SectorPage::sideField(int top)
{
    return QRect(SideFieldLeft, top, SideFieldWidth, 22);
}

// Takes the same top as sideField and moves the label down 4 pixels, so that its 16 pixels sit
// near the middle of the 22-pixel field.
QRect SectorPage::sideLabel(int top)
{
    return QRect(SideLabelLeft, top + 4, SideFieldLeft - SideLabelLeft, 16);
}

void SectorPage::createSelector(const SectorSelector::Names &buttonNames,
                                const char *groupName,
                                const QRect &groupGeometry)
{
    m_sectors = new SectorSelector(this, buttonNames, groupName, groupGeometry);
}

// Keeps the two input fields in m_keyMode and m_key for prepareSector; the label is returned for
// the page to store under its own name.
QLabel *SectorPage::createKeyControls(const char *labelName,
                                      const char *modeName,
                                      const char *keyName)
{
    m_keyMode = new QComboBox(this);
    m_keyMode->setObjectName(QLatin1String(modeName));
    m_keyMode->addItems(keymodes::items());
    m_keyMode->setGeometry(sideField(4));
    auto *label = new QLabel(text::keyMode, this);
    label->setObjectName(QLatin1String(labelName));
    label->setGeometry(sideLabel(4));
    label->setBuddy(m_keyMode);
    m_key = new ByteLimitEdit(KeyDigits, this);
    m_key->setObjectName(QLatin1String(keyName));
    m_key->setGeometry(sideField(29));
    m_key->setAccessibleName(text::key);
    return label;
}

// An index that stands for no key mode falls back to StoredA. The typed key is passed along
// whatever the mode is.
bool SectorPage::prepareSector(quint8 sector)
{
    return m_ctx.card.PrepareSector(sector,
                                    keyModeOf(m_keyMode->currentIndex()).value_or(KeyMode::StoredA),
                                    m_key->text());
}

// The guard is held from before prepare() until after the beep, so no other guarded operation can
// come between opening the sector and the step that relies on it.
void SectorPage::runOnBlock(int row, const std::function<bool(quint8 block)> &step)
{
    OperationGuard::Scope scope(m_ctx.guard);
    if (!scope.active())
        return;
    // Read once, so that the sector opened and the block worked on belong together even if the
    // selection changes meanwhile.
    const quint8 sector = quint8(m_sectors->sector());
    if (!prepare(sector))
        return;
    if (step(quint8(cardlayout::blockOf(sector, row))))
        m_ctx.link.ReaderBeep();
}

void SectorPage::showCardBlock(int row, const QString &text, int block)
{
    BlockRow &r = m_rows[row];
    // Set before the text, because setText emits textChanged and the hint is then built from
    // cardBlock. An empty text means there is nothing from the card to remember.
    r.cardBlock = text.isEmpty() ? -1 : block;
    r.edit->setText(text);
    // Needed although textChanged runs it too: setText emits nothing when the text stays the same,
    // yet the block may be another one.
    explainRow(row);
}

// Called after a successful write. A row showing a different block keeps its mark, since its
// content is still what was read there.
void SectorPage::cardBlockChanged(int row, int block)
{
    if (m_rows[row].cardBlock != block)
        return;
    m_rows[row].cardBlock = -1;
    explainRow(row);
}

void SectorPage::explainRow(int row)
{
    const BlockRow &r = m_rows[row];
    const int inView = cardlayout::blockOf(m_sectors->sector(), row);
    // Text from the card is explained as the block it came from, other text as the block in view.
    // If row 1 was read in sector 2 and sector 5 is then selected, it is still explained as block
    // 9, not 21, and the hint names block 9 and sector 2.
    const int block = r.cardBlock >= 0 ? r.cardBlock : inView;
    QString explained = blockinfo::describe(block, r.edit->text());
    // Named where it is not the block the row stands for now.
    if (block != inView && !explained.isEmpty())
        explained.prepend(text::cardBlock.arg(block).arg(cardlayout::sectorOf(block)));
    hint::set(r.edit, explained);
}

void SectorPage::createRow(int row,
                           const char *labelName,
                           const char *editName,
                           const RowGeometry &geometry,
                           const Button *buttons,
                           std::size_t buttonCount)
{
    QGroupBox *group = m_sectors->group();
    const int top = RowTop + RowPitch * row;
    BlockRow &r = m_rows[row];
    r.label = new QLabel(text::block.arg(row), group);
    r.label->setObjectName(QLatin1String(labelName));
    r.label->setGeometry(RowLabelLeft, top + 3, RowEditLeft - RowLabelLeft, 16);
    r.edit = new ByteLimitEdit(BlockDigits, group);
    r.edit->setObjectName(QLatin1String(editName));
    r.edit->setGeometry(RowEditLeft, top, geometry.editWidth, 22);
    r.label->setBuddy(r.edit);
    // The row's content explained: a value, a trailer's access conditions, block 0's serial
    // number. It follows the text and the sector.
    connect(r.edit, &QLineEdit::textChanged, this, [this, row] { explainRow(row); });
    // Only typing emits textEdited, setText does not. So a row filled by showCardBlock keeps its
    // mark until the user changes it.
    connect(r.edit, &QLineEdit::textEdited, this, [this, row] {
        m_rows[row].cardBlock = -1;
        explainRow(row);
    });
    connect(m_sectors, &SectorSelector::chosen, this, [this, row] { explainRow(row); });
    connect(m_sectors, &SectorSelector::chosen, this, [this, row] { describeButtons(row); });

    for (std::size_t column = 0; column < buttonCount; ++column) {
        const Button &entry = buttons[column];
        auto *button = new QPushButton(entry.caption, group);
        button->setObjectName(QLatin1String(entry.name));
        button->setGeometry(geometry.buttonLeft + geometry.buttonPitch * int(column),
                            top - 1,
                            geometry.buttonWidth,
                            24);
        // A column without a handler still gets its button, disabled, so that the columns line up
        // in all rows.
        if (entry.click)
            connect(button, &QPushButton::clicked, this, entry.click);
        else
            button->setEnabled(false);
        m_ctx.guard.addControl(button);
        r.buttons.append(button);
    }
    // The signal above covers later choices only; this sets the description for the sector
    // selected at the start.
    describeButtons(row);
}

void SectorPage::describeButtons(int row)
{
    const QString description = text::rowButtons.arg(m_sectors->sector()).arg(row);
    for (QPushButton *button : std::as_const(m_rows[row].buttons))
        button->setAccessibleDescription(description);
}

void SectorPage::readRow(int row)
{
    // A failed read empties the row, so that no stale data passes for the card's; a sector
    // that could not be opened leaves it alone.
    std::optional<QString> blockText;
    int read = -1;
    // The step runs only once the sector is open, and emplace() records that. Without it blockText
    // stays unset and the row is not touched; with it a failed read leaves an empty text, which
    // clears the row.
    runOnBlock(row, [this, &blockText, &read](quint8 block) {
        blockText.emplace();
        read = block;
        return m_ctx.card.ReadBlockLogged(block, *blockText);
    });
    if (blockText)
        showCardBlock(row, *blockText, read);
}

bool SectorPage::mayWrite(int row, const QString &blockText) const
{
    // Block 0 of a card whose UID can be changed is the card's identity: bytes no reader
    // takes there, and it is never found again. A genuine card refuses the write anyway.
    if (m_sectors->sector() != 0 || row != 0)
        return true;
    const std::optional<Block> block = blockinfo::parseBlock(blockText);
    if (!block)
        return true; // the write itself says what is wrong with the text
    const std::optional<QString> problem = block0::problem(*block);
    // No problem found means no question; otherwise the user's answer decides.
    return !problem || noticebox::ask(const_cast<SectorPage *>(this), block0::question(*problem));
}

void SectorPage::initBlock(int row)
{
    const auto image = valueblock::image(0, 0);
    // Asked before runOnBlock, so the guard is not held and the card not opened while the user
    // makes up their mind.
    if (!mayWrite(row, hextext::toHex(image)))
        return;
    runOnBlock(row, [this, row](quint8 block) {
        const bool done = m_ctx.card.InitValueBlock(block);
        // The row keeps its old text after the write, so it must stop counting as the card's
        // content.
        if (done)
            cardBlockChanged(row, block);
        return done;
    });
}

// Rereads the rows that show card content. Typed text is left alone, as its row has no mark.
void SectorPage::refreshFromCard()
{
    QList<int> stale;
    for (int row = 0; row < cardlayout::BlocksPerSector; ++row) {
        if (m_rows[row].cardBlock >= 0)
            stale.append(row);
    }
    if (stale.isEmpty() || m_ctx.link.isShutDown())
        return;
    // Another page may be refreshing its rows: this one's turn comes after.
    if (m_ctx.guard.busy()) {
        // The zero timer leaves the retry to the event loop instead of running it inside the
        // guard's callback. It starts from the top, with a new list of rows and the sector
        // selected by then.
        m_ctx.guard.whenIdle([this] { QTimer::singleShot(0, this, &SectorPage::refreshFromCard); });
        return;
    }
    OperationGuard::Scope scope(m_ctx.guard);
    if (!scope.active())
        return;
    const quint8 sector = quint8(m_sectors->sector());
    // Opened once for all the rows, which lie in the same sector.
    if (!prepare(sector)) {
        // What the rows show may no longer be so.
        for (const int row : std::as_const(stale))
            showCardBlock(row, QString(), -1);
        return;
    }
    bool read = false;
    for (const int row : std::as_const(stale)) {
        // The selected sector counts, not the one the row was read from: a row 1 showing block 9
        // is refilled from block 21 if sector 5 is now selected.
        const quint8 block = quint8(cardlayout::blockOf(sector, row));
        QString blockText;
        // The read stands left of the ||, so it is carried out for every row, even after one has
        // succeeded.
        read = m_ctx.card.ReadBlockLogged(block, blockText) || read;
        showCardBlock(row, blockText, block);
    }
    // One beep for the whole refresh, if at least one row could be read.
    if (read)
        m_ctx.link.ReaderBeep();
}

} // namespace mifare
