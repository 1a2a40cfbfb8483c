/*
 * Overrides two queries of the proxy style and leaves the rest to the base style. The tab and
 * radio spacings are fixed numbers, whatever the option or widget. A tab label with the keyboard
 * focus is drawn by the base style as if unfocused, then framed on top.
 */
#include "widgets/compactstyle.h"

#include <QPainter>
#include <QStyleOptionTab>

namespace mifare {

namespace {
constexpr int TabCaptionSpace = 12;
constexpr int RadioCaptionSpace = 2;
// The focus frame, this far inside the tab's edges.
constexpr int TabFocusInset = 3;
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

void CompactStyle::drawControl(ControlElement element,
                               const QStyleOption *option,
                               QPainter *painter,
                               const QWidget *widget) const
{
    // As the base style marks the focus: once the keyboard has moved it.
    const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option);
    const State keyboardFocus = State_HasFocus | State_KeyboardFocusChange;
    // Both bits must be set, hence the comparison with the whole mask rather than with zero.
    if (element != CE_TabBarTabLabel || !tab || (tab->state & keyboardFocus) != keyboardFocus) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // The caller's option is const, so the bit is cleared in a copy; left set, the base style
    // would add its own mark.
    QStyleOptionTab label(*tab);
    label.state &= ~State_HasFocus;
    QProxyStyle::drawControl(element, &label, painter, widget);
    painter->save();
    painter->setPen(QPen(tab->palette.color(QPalette::Highlight), 0));
    painter->setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel beyond the rectangle's width and height, hence the
    // extra -1: in a tab 60 wide it covers columns 3 to 56, leaving 3 free on either side.
    painter->drawRect(tab->rect.adjusted(TabFocusInset,
                                         TabFocusInset,
                                         -TabFocusInset - 1,
                                         -TabFocusInset - 1));
    painter->restore();
}

} // namespace mifare
