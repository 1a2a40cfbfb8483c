#include "widgets/hint.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QStatusTipEvent>
#include <QWidget>

namespace mifare::hint {

namespace {

// Shows the hint of a control that gets the keyboard focus, as the mouse shows it on hover.
class FocusShowsHint : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut)
            return false;
        // Only the user moving the focus, not the program giving it back after an operation:
        // that would cover what the operation has just put into the status bar.
        switch (static_cast<QFocusEvent *>(event)->reason()) {
        case Qt::MouseFocusReason:
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason: {
            auto *widget = static_cast<QWidget *>(watched);
            QStatusTipEvent tip(event->type() == QEvent::FocusIn ? widget->statusTip() : QString());
            QCoreApplication::sendEvent(widget, &tip);
            break;
        }
        default:
            break;
        }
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
