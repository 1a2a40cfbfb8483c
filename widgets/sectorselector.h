#pragma once

#include "protocol/cardlayout.h"

#include <QAbstractButton>
#include <QObject>
#include <QRect>

#include <array>

class QAbstractButton;
class QGroupBox;
class QWidget;

namespace mifare {

// Sixteen radio buttons, one per sector, and the group box whose caption and Tag name the
// selected sector. The group box holds the page's block rows; its Tag is the sector that
// those rows work on.
class SectorSelector : public QObject
{
    Q_OBJECT

public:
    using Names = std::array<const char *, cardlayout::SectorCount>;

    SectorSelector(QWidget *page,
                   const Names &buttonNames,
                   const char *groupName,
                   const QRect &groupGeometry);

    QGroupBox *group() const { return m_group; }
    // The Tag of the group box.
    int sector() const;

    // Moves the group box to the sector of the given button: "扇区%d" and its Tag.
    void select(QAbstractButton *button);

signals:
    // A button became the selected one, by mouse, keyboard or screen reader; the page's click
    // handler runs on it.
    void chosen(QAbstractButton *button);

private:
    QGroupBox *m_group = nullptr;
};

} // namespace mifare
