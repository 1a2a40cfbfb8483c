#pragma once

#include "main/sectorpage.h"

#include <array>
#include <functional>

class ByteLimitEdit;
class QAbstractButton;
class QComboBox;
class QLabel;
class QPushButton;
class SectorSelector;

// "块值操作": value blocks of the selected sector.
class PageValue : public SectorPage
{
    Q_OBJECT

public:
    explicit PageValue(PageContext &context, QWidget *parent = nullptr);

    void RdIncClick(QAbstractButton *sender);

    // Read "读出", rows 0 to 3.
    void Button18Click();
    void Button24Click();
    void Button22Click();
    void Button20Click();
    // Increment "加值", rows 0 to 2.
    void Button19Click();
    void Button23Click();
    void Button21Click();
    // Decrement "减值", rows 0 to 2.
    void Button25Click();
    void Button26Click();
    void Button27Click();
    // Initialise "初始化", rows 0 to 2.
    void Button29Click();
    void Button30Click();
    void Button31Click();

    // One row of the group box: block sector × 4 + row.
    struct BlockRow
    {
        QLabel *label = nullptr;       // Label7 … Label10
        ByteLimitEdit *edit = nullptr; // EdtBlock0 … EdtBlock3
        QPushButton *read = nullptr;
        QPushButton *increment = nullptr;
        QPushButton *decrement = nullptr;
        QPushButton *init = nullptr;
    };

    QLabel *Label11 = nullptr;
    QLabel *Label12 = nullptr;
    ByteLimitEdit *EdtBlockData = nullptr;
    std::array<BlockRow, 4> m_rows{};

private:
    bool PrepareSectorBlock(quint8 sector);
    bool prepare(quint8 sector) override { return PrepareSectorBlock(sector); }
    // Increments or decrements the row's block by the operand typed, relying on an
    // authentication of its sector still in force: it neither finds the card nor
    // authenticates.
    void ValueOperation(bool increment, int row);
};
