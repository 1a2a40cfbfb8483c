#include "main/page_cardkey.h"

#include "widgets/sectorselector.h"

#include <QGroupBox>

namespace {
const SectorSelector::Names sectorButtons = {"RbCardSecor", "RadioButton17", "RadioButton18", "RadioButton19", "RadioButton23", "RadioButton22", "RadioButton21", "RadioButton20", "RadioButton27", "RadioButton26", "RadioButton25", "RadioButton24", "RadioButton31", "RadioButton30", "RadioButton29", "RadioButton28"};
} // namespace

PageCardKey::PageCardKey(PageContext &context, QWidget *parent)
    : Page("TabSheet5", "Bevel4", context, parent)
{
    m_sectors = new SectorSelector(this, sectorButtons, "GbSec3", QRect(13, 88, 236, 97));
    connect(m_sectors, &SectorSelector::clicked, this, &PageCardKey::RbCardSecorClick);
}

void PageCardKey::RbCardSecorClick(QAbstractButton *sender)
{
    m_sectors->select(sender);
}
