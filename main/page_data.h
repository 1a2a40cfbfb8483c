#pragma once

#include "main/page.h"

class QAbstractButton;
class SectorSelector;

// "数据读写": read, write and initialise the blocks of the selected sector.
class PageData : public Page
{
    Q_OBJECT

public:
    explicit PageData(PageContext &context, QWidget *parent = nullptr);

    void Rd0Click(QAbstractButton *sender);

    SectorSelector *m_sectors = nullptr;
};
