/*
 * Answers the query for a tab's horizontal padding with a constant and passes other metrics on to
 * the base style.
 */
#include "widgets/compacttabstyle.h"

namespace {
constexpr int CaptionSpace = 12;
}

int CompactTabStyle::pixelMetric(PixelMetric metric,
                                 const QStyleOption *option,
                                 const QWidget *widget) const
{
    if (metric == PM_TabBarTabHSpace)
        return CaptionSpace;
    return QProxyStyle::pixelMetric(metric, option, widget);
}
