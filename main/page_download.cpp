#include "main/page_download.h"

PageDownload::PageDownload(PageContext &context, QWidget *parent)
    : Page("TabSheet4", "Bevel3", context, parent)
{}
