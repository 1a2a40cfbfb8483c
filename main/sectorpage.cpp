#include "main/sectorpage.h"

#include "card/cardops.h"
#include "link/readerlink.h"
#include "main/operationguard.h"
#include "widgets/bytelimitedit.h"
#include "widgets/keymodes.h"

#include <QComboBox>
#include <QLabel>

#include <optional>

namespace {
namespace text {
const QString keyMode = QStringLiteral("密码校验：");
} // namespace text

constexpr int SideLabelLeft = 262;
constexpr int SideFieldLeft = 330;
constexpr int SideFieldWidth = 140;
constexpr int KeyBytes = 12;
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
    m_key = new ByteLimitEdit(KeyBytes, this);
    m_key->setObjectName(QLatin1String(keyName));
    m_key->setGeometry(sideField(29));
    return label;
}

bool SectorPage::prepareSector(quint8 sector)
{
    return m_ctx.card.PrepareSector(sector, m_keyMode->currentIndex(), m_key->text());
}

void SectorPage::runOnBlock(int row, const std::function<bool(quint8 block)> &step)
{
    OperationGuard::Scope scope(m_ctx.guard);
    if (!scope.active())
        return;
    const quint8 sector = quint8(m_sectors->sector());
    if (!prepare(sector))
        return;
    if (step(quint8(sector * 4 + row)))
        m_ctx.link.ReaderBeep();
}

void SectorPage::readBlockInto(int row, QLineEdit *edit)
{
    std::optional<QString> blockText;
    runOnBlock(row, [this, &blockText](quint8 block) {
        blockText.emplace();
        return m_ctx.card.ReadBlockLogged(block, *blockText);
    });
    if (blockText)
        edit->setText(*blockText);
}

void SectorPage::initBlock(int row)
{
    runOnBlock(row, [this](quint8 block) { return m_ctx.card.InitValueBlock(block); });
}
