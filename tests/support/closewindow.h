#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace mifare {

// Asks the top-level window of another program on an X display to close, as a window
// manager does when the user clicks its close button (WM_DELETE_WINDOW). False when the
// display cannot be reached.
bool askWindowToClose(const QByteArray &display, quint64 window);

} // namespace mifare
