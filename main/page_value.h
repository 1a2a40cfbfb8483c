#pragma once

#include "main/page.h"

class QAbstractButton;
class SectorSelector;

// "块值操作": value blocks of the selected sector.
class PageValue : public Page
{
    Q_OBJECT

public:
    explicit PageValue(PageContext &context, QWidget *parent = nullptr);

    void RdIncClick(QAbstractButton *sender);

    SectorSelector *m_sectors = nullptr;
};
