#pragma once

#include "main/page.h"

// "下载密码"
class PageDownload : public Page
{
    Q_OBJECT

public:
    explicit PageDownload(PageContext &context, QWidget *parent = nullptr);
};
