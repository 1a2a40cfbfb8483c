#include "widgets/sectorselector.h"

#include "widgets/compactstyle.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>

namespace mifare {

namespace {
const QString sectorCaption = QStringLiteral("扇区%1");
// Four rows of four, ascending left to right and row by row; each button is a pixel wider
// than its column.
constexpr int Columns = 4;
constexpr int GridLeft = 16;
constexpr int GridTop = 8;
constexpr int ColumnPitch = 56;
constexpr int RowPitch = 16;
constexpr int ButtonWidth = 57;
constexpr int ButtonHeight = 17;
} // namespace

SectorSelector::SectorSelector(QWidget *page,
                               const Names &buttonNames,
                               const char *groupName,
                               const QRect &groupGeometry)
    : QObject(page)
{
    auto *exclusive = new QButtonGroup(this);
    auto *style = new CompactStyle;
    style->setParent(this);
    for (int s = 0; s < int(buttonNames.size()); ++s) {
        auto *button = new QRadioButton(sectorCaption.arg(s), page);
        button->setObjectName(QLatin1String(buttonNames[s]));
        button->setProperty("Tag", s);
        button->setStyle(style);
        button->setGeometry(GridLeft + ColumnPitch * (s % Columns),
                            GridTop + RowPitch * (s / Columns),
                            ButtonWidth,
                            ButtonHeight);
        exclusive->addButton(button, s);
        // Acting on the change of state lets the keyboard select a sector as the mouse does;
        // the button already selected runs nothing.
        connect(button, &QRadioButton::toggled, this, [this, button](bool on) {
            if (on)
                emit chosen(button);
        });
        if (s == 0)
            button->setChecked(true);
    }

    m_group = new QGroupBox(sectorCaption.arg(0), page);
    m_group->setObjectName(QLatin1String(groupName));
    m_group->setProperty("Tag", 0);
    m_group->setGeometry(groupGeometry);
}

int SectorSelector::sector() const
{
    return m_group->property("Tag").toInt();
}

void SectorSelector::select(QAbstractButton *button)
{
    const int s = button->property("Tag").toInt();
    m_group->setTitle(sectorCaption.arg(s));
    m_group->setProperty("Tag", s);
}

} // namespace mifare
