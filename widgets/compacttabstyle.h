#pragma once

#include <QProxyStyle>

// Tabs only as wide as their captions need, so that the eight pages' tabs fit in one row
// across the fixed width of the window.
class CompactTabStyle : public QProxyStyle
{
    Q_OBJECT

public:
    using QProxyStyle::QProxyStyle;

    int pixelMetric(PixelMetric metric,
                    const QStyleOption *option,
                    const QWidget *widget) const override;
};
