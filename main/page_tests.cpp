#include "main/page_tests.h"

PageTests::PageTests(PageContext &context, QWidget *parent)
    : Page("TabSheet8", "Bevel8", context, parent)
{}
