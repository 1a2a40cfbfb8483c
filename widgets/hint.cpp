#include "widgets/hint.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

#include <limits>

namespace mifare::hint {

namespace {

// A tooltip shown for the keyboard stays until the focus moves on or a key is pressed.
constexpr int UntilTheFocusGoes = std::numeric_limits<int>::max();

// Shows the hint of a control that gets the keyboard focus, as the mouse shows it on hover:
// in the status bar, and whole as the tooltip beside the control, since the status bar has
// room for the start of a long one only.
class FocusShowsHint : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut)
            return false;
        const bool in = event->type() == QEvent::FocusIn;
        auto *widget = static_cast<QWidget *>(watched);
        // Only the user moving the focus, not the program giving it back after an operation:
        // that would cover what the operation has just put into the status bar.
        switch (static_cast<QFocusEvent *>(event)->reason()) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
            // The mouse has the tooltip on hover already. As on hover, it comes after a moment:
            // the release of the key that brought the focus would take it away at once, and
            // the Tab key held down passes over the controls without a flicker of tooltips.
            if (in) {
                const int delayMs = widget->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay,
                                                               nullptr,
                                                               widget);
                QTimer::singleShot(delayMs, widget, [widget] {
                    if (!widget->hasFocus() || widget->toolTip().isEmpty())
                        return;
                    QToolTip::showText(widget->mapToGlobal(QPoint(0, widget->height())),
                                       widget->toolTip(),
                                       widget,
                                       QRect(),
                                       UntilTheFocusGoes);
                });
            }
            Q_FALLTHROUGH();
        case Qt::MouseFocusReason: {
            QStatusTipEvent tip(in ? widget->statusTip() : QString());
            QCoreApplication::sendEvent(widget, &tip);
            break;
        }
        default:
            break;
        }
        if (!in && QToolTip::isVisible() && QToolTip::text() == widget->toolTip())
            QToolTip::hideText();
        return false;
    }
};

const char watchedProperty[] = "mifareHintWatched";

} // namespace

void set(QWidget *widget, const QString &text)
{
    if (!widget->property(watchedProperty).toBool()) {
        widget->installEventFilter(new FocusShowsHint(widget));
        widget->setProperty(watchedProperty, true);
    }
    const bool changed = widget->statusTip() != text;
    widget->setStatusTip(text);
    widget->setToolTip(text);
    widget->setAccessibleDescription(text);
    // A hint on show changes with its control's content.
    if (changed && (widget->hasFocus() || widget->underMouse())) {
        QStatusTipEvent tip(text);
        QCoreApplication::sendEvent(widget, &tip);
    }
}

} // namespace mifare::hint
