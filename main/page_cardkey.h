#pragma once

#include "main/page.h"

class ByteLimitEdit;
class QAbstractButton;
class QComboBox;
class QLabel;
class QPushButton;
class SectorSelector;

// "修改卡密码": rewrite the trailer of the selected sector.
class PageCardKey : public Page
{
    Q_OBJECT

public:
    explicit PageCardKey(PageContext &context, QWidget *parent = nullptr);

    void RbCardSecorClick(QAbstractButton *sender);
    void BtnChangeKeyClick();

    SectorSelector *m_sectors = nullptr;
    QLabel *Label18 = nullptr;
    QComboBox *CmbKeyTypeEdit = nullptr;
    ByteLimitEdit *EdtInKeyEdit = nullptr;
    QLabel *Label14 = nullptr;
    ByteLimitEdit *EdtKeyA = nullptr;
    QLabel *Label15 = nullptr;
    ByteLimitEdit *EdtKeyB = nullptr;
    QLabel *Label16 = nullptr;
    ByteLimitEdit *EdtKeyC = nullptr;
    QPushButton *BtnChangeKey = nullptr;

private:
    bool PrepareSectorEdit(quint8 sector);
};
