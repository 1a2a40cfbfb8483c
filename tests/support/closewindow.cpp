/*
 * Opens a connection of its own to the display, sends the window one close message and
 * disconnects. True means that the request was sent, not that the window has closed.
 */
#include "closewindow.h"

// Last: Xlib's macros (Bool, None, Status ...) would clash with Qt's headers.
#include <X11/Xlib.h>

namespace mifare {

bool askWindowToClose(const QByteArray &display, quint64 window)
{
    Display *connection = XOpenDisplay(display.constData());
    if (!connection)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(window);
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    // Format 32 makes Xlib read the data as longs, hence data.l.
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(connection, Window(window), False, NoEventMask, &event);
    XFlush(connection);
    XCloseDisplay(connection);
    return true;
}

} // namespace mifare
