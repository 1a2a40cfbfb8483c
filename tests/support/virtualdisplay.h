#pragma once

#include <QByteArray>
#include <QProcess>

namespace mifare {

// An X server of its own (Xvfb), on the first free display: the server picks the number
// and tells it, so that several started at once never reach for the same one.
class VirtualDisplay
{
public:
    VirtualDisplay() = default;
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    // False when Xvfb is not installed or did not come up.
    bool start();
    // The environment of a program of ours on this display, with the platform that draws on
    // it. The display comes with no session bus, and says so: left to find one, the D-Bus
    // library tries to start one through the display, and leaks what it read of the attempt.
    QProcessEnvironment environment() const;

    // ":N", once started.
    QByteArray name;

private:
    QProcess m_server;
};

} // namespace mifare
