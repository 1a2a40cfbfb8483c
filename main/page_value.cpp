#include "main/page_value.h"

#include "widgets/sectorselector.h"

#include <QGroupBox>

namespace {
const SectorSelector::Names sectorButtons = {"RdInc", "RadioButton2", "RadioButton3", "RadioButton4", "RadioButton8", "RadioButton7", "RadioButton6", "RadioButton5", "RadioButton12", "RadioButton11", "RadioButton10", "RadioButton9", "RadioButton16", "RadioButton15", "RadioButton14", "RadioButton13"};
} // namespace

PageValue::PageValue(PageContext &context, QWidget *parent)
    : Page("TabSheet3", "Bevel7", context, parent)
{
    m_sectors = new SectorSelector(this, sectorButtons, "GbSec2", QRect(13, 80, 460, 121));
    connect(m_sectors, &SectorSelector::clicked, this, &PageValue::RdIncClick);
}

void PageValue::RdIncClick(QAbstractButton *sender)
{
    m_sectors->select(sender);
}
