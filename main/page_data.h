#pragma once

#include "main/sectorpage.h"

class QAbstractButton;

namespace mifare {

class WholeCardMenu;

// "数据读写": read, write and initialise the blocks of the selected sector.
class PageData : public SectorPage
{
    Q_OBJECT

public:
    explicit PageData(PageContext &context, QWidget *parent = nullptr);

    void Rd0Click(QAbstractButton *sender);

    // Read "读数据", rows 0 to 3.
    void Button1Click();
    void Button7Click();
    void Button5Click();
    void Button3Click();
    // Write "写数据", rows 0 to 3.
    void BtnWriteBlock0Click();
    void Button6Click();
    void Button4Click();
    void Button8Click();
    // Initialise "初始化", rows 0 to 3.
    void Button13Click();
    void Button14Click();
    void Button15Click();
    void Button16Click();

    // The whole card at once, from the page's context menu.
    WholeCardMenu *wholeCard() const { return m_wholeCard; }

private:
    bool PrepareSectorRW(quint8 sector);
    bool prepare(quint8 sector) override { return PrepareSectorRW(sector); }
    void writeRow(int row);

    WholeCardMenu *m_wholeCard = nullptr;
};

} // namespace mifare
