#pragma once

#include "main/page.h"

// "其它操作"
class PageTests : public Page
{
    Q_OBJECT

public:
    explicit PageTests(PageContext &context, QWidget *parent = nullptr);
};
