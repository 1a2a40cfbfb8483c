#pragma once

#include "main/page.h"
#include "protocol/cardlayout.h"
#include "widgets/sectorselector.h"

#include <QList>
#include <QString>

#include <array>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace mifare {

class ByteLimitEdit;

// A page that works on one sector of the card: its sector selector, the key mode and key
// that open the sector, and the road every block operation of the page takes.
class SectorPage : public Page
{
    Q_OBJECT

public:
    // One row of the sector's group box: block sector × 4 + row, as the label "块n", its 32
    // hex digits and the page's buttons for it, left to right.
    struct BlockRow
    {
        QLabel *label = nullptr;
        ByteLimitEdit *edit = nullptr;
        QList<QPushButton *> buttons;
        // The block of the card the text is, as it was read or written; -1 for text typed in.
        // The text stays when another sector is chosen, and is still that block; the hint
        // then names it.
        int cardBlock = -1;
    };

    const std::array<BlockRow, cardlayout::BlocksPerSector> &rows() const { return m_rows; }

    // After the card was written by other means (the whole card at once): the rows that show
    // the card's blocks read them again, from the sector in view. Typed text stays.
    void refreshFromCard();

    // How a page lays its rows out: where the edit ends and its buttons stand.
    struct RowGeometry
    {
        int editWidth;
        int buttonLeft;
        int buttonWidth;
        int buttonPitch;
    };
    // A row's controls by name, and the handler of each button; a button without one stays
    // disabled.
    template<typename PageType, std::size_t ButtonCount>
    struct RowEntry
    {
        const char *label;
        const char *edit;
        std::array<std::pair<const char *, void (PageType::*)()>, ButtonCount> buttons;
    };
    template<typename PageType, std::size_t ButtonCount>
    using RowTable = std::array<RowEntry<PageType, ButtonCount>, cardlayout::BlocksPerSector>;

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

    // The block rows in the sector's group box, from the page's table: every button is an
    // operation with the reader, held back by the guard while another one runs.
    template<typename PageType, std::size_t ButtonCount>
    void createRows(const RowTable<PageType, ButtonCount> &table,
                    const std::array<QString, ButtonCount> &captions,
                    const RowGeometry &geometry)
    {
        auto *page = static_cast<PageType *>(this);
        for (int row = 0; row < cardlayout::BlocksPerSector; ++row) {
            const auto &entry = table[row];
            std::array<Button, ButtonCount> buttons{};
            for (std::size_t column = 0; column < ButtonCount; ++column) {
                const auto &[name, click] = entry.buttons[column];
                buttons[column] = {name, captions[column], {}};
                if (click)
                    buttons[column].click = [page, click = click] {
                        (page->*click)();
                    };
            }
            createRow(row, entry.label, entry.edit, geometry, buttons.data(), ButtonCount);
        }
    }

    // Reads the row's block into its edit.
    void readRow(int row);
    // The row shows the text as the card's block (-1: as text of no block in particular).
    void showCardBlock(int row, const QString &text, int block);
    // The card's block no longer holds what the row shows, if the row showed it.
    void cardBlockChanged(int row, int block);

    // Finds the card, then authenticates the sector with the page's key mode and key.
    bool prepareSector(quint8 sector);
    // The page's own preparation, by the name the page gives it.
    virtual bool prepare(quint8 sector) = 0;
    // Under the guard: prepares the selected sector, runs the step on the row's block and
    // beeps after a success. The sector is taken once, as the selector stays live while the
    // reader is busy.
    void runOnBlock(int row, const std::function<bool(quint8 block)> &step);
    void initBlock(int row);

    // Places for the page's own fields to the right of the sector buttons.
    static QRect sideField(int top);
    static QRect sideLabel(int top);

    SectorSelector *m_sectors = nullptr;
    QComboBox *m_keyMode = nullptr;
    ByteLimitEdit *m_key = nullptr;
    std::array<BlockRow, cardlayout::BlocksPerSector> m_rows{};

private:
    struct Button
    {
        const char *name;
        QString caption;
        std::function<void()> click;
    };
    void createRow(int row,
                   const char *labelName,
                   const char *editName,
                   const RowGeometry &geometry,
                   const Button *buttons,
                   std::size_t buttonCount);
    // "扇区1 块2" on the row's buttons, which have the same captions on every row.
    void describeButtons(int row);
    // The row's hint: what its text means as the block it came from, or as the block of the
    // sector in view that it would be written to.
    void explainRow(int row);
};

} // namespace mifare
