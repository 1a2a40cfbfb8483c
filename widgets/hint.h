#pragma once

#include <QString>

class QWidget;

namespace mifare {

// A control's hint: its long form shows in the status bar while the mouse rests on the
// control or the control has the keyboard focus, the tooltip shows it whole (on hover, and
// beside the control when the keyboard brings the focus there), and a screen reader reads it
// as the control's description.
namespace hint {

void set(QWidget *widget, const QString &text);

} // namespace hint

} // namespace mifare
