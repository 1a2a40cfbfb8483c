#include "main/page_data.h"

#include "widgets/sectorselector.h"

#include <QGroupBox>

namespace {
const SectorSelector::Names sectorButtons = {"Rd0", "Rd1", "Rd2", "Rd3", "Rd4", "Rd5", "Rd6", "Rd7", "Rd8", "Rd9", "Rd10", "Rd11", "Rd12", "Rd13", "Rd14", "Rd15"};
} // namespace

PageData::PageData(PageContext &context, QWidget *parent)
    : Page("TabSheet2", "Bevel2", context, parent)
{
    m_sectors = new SectorSelector(this, sectorButtons, "GbSec1", QRect(13, 80, 460, 121));
    connect(m_sectors, &SectorSelector::clicked, this, &PageData::Rd0Click);
}

void PageData::Rd0Click(QAbstractButton *sender)
{
    m_sectors->select(sender);
}
