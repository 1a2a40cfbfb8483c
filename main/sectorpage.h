#pragma once

#include "main/page.h"
#include "widgets/sectorselector.h"

#include <functional>

class ByteLimitEdit;
class QComboBox;
class QLabel;
class QLineEdit;

// A page that works on one sector of the card: its sector selector, the key mode and key
// that open the sector, and the road every block operation of the page takes.
class SectorPage : public Page
{
    Q_OBJECT

protected:
    SectorPage(const char *pageName,
               const char *bevelName,
               PageContext &context,
               QWidget *parent = nullptr);

    void createSelector(const SectorSelector::Names &buttonNames,
                        const char *groupName,
                        const QRect &groupGeometry);
    // "密码校验：" with the key-mode list and, below it, the key typed for the direct modes.
    QLabel *createKeyControls(const char *labelName, const char *modeName, const char *keyName);

    // Finds the card, then authenticates the sector with the page's key mode and key.
    bool prepareSector(quint8 sector);
    // The page's own preparation, by the name the page gives it.
    virtual bool prepare(quint8 sector) = 0;
    // Under the guard: prepares the selected sector, runs the step on the row's block and
    // beeps after a success. The sector is taken once, as the selector stays live while the
    // reader is busy.
    void runOnBlock(int row, const std::function<bool(quint8 block)> &step);
    // Reads the row's block into the edit; a failed read empties it, so that no stale data
    // passes for the card's. A sector that could not be opened leaves it alone.
    void readBlockInto(int row, QLineEdit *edit);
    void initBlock(int row);

    // Places for the page's own fields to the right of the sector buttons.
    static QRect sideField(int top);
    static QRect sideLabel(int top);

    SectorSelector *m_sectors = nullptr;
    QComboBox *m_keyMode = nullptr;
    ByteLimitEdit *m_key = nullptr;
};
