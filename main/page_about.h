#pragma once

#include "main/page.h"

namespace mifare {

class THyperLink;

// "关于": the program's name, version, developer and the maker's two links.
class PageAbout : public Page
{
    Q_OBJECT

public:
    explicit PageAbout(PageContext &context, QWidget *parent = nullptr);

    THyperLink *HyperLink1 = nullptr;
    THyperLink *HyperLink2 = nullptr;
};

} // namespace mifare
