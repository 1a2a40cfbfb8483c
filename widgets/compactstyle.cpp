#include "widgets/compactstyle.h"

namespace mifare {

namespace {
constexpr int TabCaptionSpace = 12;
constexpr int RadioCaptionSpace = 2;
} // namespace

int CompactStyle::pixelMetric(PixelMetric metric,
                              const QStyleOption *option,
                              const QWidget *widget) const
{
    switch (metric) {
    case PM_TabBarTabHSpace:
        return TabCaptionSpace;
    case PM_RadioButtonLabelSpacing:
        return RadioCaptionSpace;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

} // namespace mifare
