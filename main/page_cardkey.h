#pragma once

#include "main/page.h"

class QAbstractButton;
class SectorSelector;

// "修改卡密码": rewrite the trailer of the selected sector.
class PageCardKey : public Page
{
    Q_OBJECT

public:
    explicit PageCardKey(PageContext &context, QWidget *parent = nullptr);

    void RbCardSecorClick(QAbstractButton *sender);

    SectorSelector *m_sectors = nullptr;
};
