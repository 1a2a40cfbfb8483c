#include "widgets/sectorselector.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>

namespace {
const QString sectorCaption = QStringLiteral("扇区%1");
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
    for (int s = 0; s < 16; ++s) {
        auto *button = new QRadioButton(sectorCaption.arg(s), page);
        button->setObjectName(QLatin1String(buttonNames[s]));
        button->setProperty("Tag", s);
        button->setGeometry(16 + 56 * (s % 4), 8 + 16 * (s / 4), ButtonWidth, ButtonHeight);
        exclusive->addButton(button, s);
        // Acting on the change of state lets the keyboard select a sector as the mouse does;
        // the button already selected runs nothing.
        connect(button, &QRadioButton::toggled, this, [this, button](bool on) {
            if (on)
                emit clicked(button);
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
