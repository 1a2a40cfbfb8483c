#pragma once

#include <QProxyStyle>

namespace mifare {

// The window's controls keep the sizes they were drawn with for a plainer look than
// today's styles, which pad more. Where those sizes leave no room this trims the padding:
// tabs only as wide as their captions need, so that the eight pages' tabs fit in one row
// across the window, and a radio button's caption close to its circle, so that "扇区15"
// shows whole in the 56 pixels a sector button has. The tab that has the keyboard focus is
// framed plainly: the base style's own mark is too faint to find.
class CompactStyle : public QProxyStyle
{
    Q_OBJECT

public:
    using QProxyStyle::QProxyStyle;

    int pixelMetric(PixelMetric metric,
                    const QStyleOption *option,
                    const QWidget *widget) const override;
    void drawControl(ControlElement element,
                     const QStyleOption *option,
                     QPainter *painter,
                     const QWidget *widget) const override;
};

} // namespace mifare
