#pragma once

#include "main/sectorpage.h"

class QAbstractButton;
class QLabel;

namespace mifare {

class ByteLimitEdit;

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

    QLabel *Label11 = nullptr;
    QLabel *Label12 = nullptr;
    ByteLimitEdit *EdtBlockData = nullptr;

private:
    bool PrepareSectorBlock(quint8 sector);
    bool prepare(quint8 sector) override { return PrepareSectorBlock(sector); }
    // Increments or decrements the row's block by the operand typed, relying on an
    // authentication of its sector still in force: it neither finds the card nor
    // authenticates.
    void ValueOperation(bool increment, int row);
};

} // namespace mifare
