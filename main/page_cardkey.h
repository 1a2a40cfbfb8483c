/*
 * Declares the page that replaces a sector's keys and access bytes, with its controls as public
 * members and the base class's prepare hook routed to a method of its own.
 */
#pragma once

#include "main/sectorpage.h"

class QAbstractButton;
class QLabel;
class QPushButton;

namespace mifare {

class ByteLimitEdit;

// "修改卡密码": rewrite the trailer of the selected sector.
class PageCardKey : public SectorPage
{
    Q_OBJECT

public:
    explicit PageCardKey(PageContext &context, QWidget *parent = nullptr);

    void RbCardSecorClick(QAbstractButton *sender);
    void BtnChangeKeyClick();

    QLabel *Label18 = nullptr;
    QLabel *Label14 = nullptr;
    ByteLimitEdit *EdtKeyA = nullptr;
    QLabel *Label15 = nullptr;
    ByteLimitEdit *EdtKeyB = nullptr;
    QLabel *Label16 = nullptr;
    // Takes the access bytes, not a third key.
    ByteLimitEdit *EdtKeyC = nullptr;
    QPushButton *BtnChangeKey = nullptr;

private:
    bool PrepareSectorEdit(quint8 sector);
    bool prepare(quint8 sector) override { return PrepareSectorEdit(sector); }
};

} // namespace mifare
