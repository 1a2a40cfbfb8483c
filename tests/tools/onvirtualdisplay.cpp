// onvirtualdisplay [--session-bus] PROGRAM [ARGUMENT...]: runs the program on an X display of
// its own, for the tests that need what only a real display has (the selection a middle click
// pastes, the accessibility bridge). With --session-bus the program gets a session bus of its
// own too, through which it reaches the accessibility bus; without it, it is told there is none.
// The program's exit status is this one's; 77, which CTest counts as skipped, when there is no
// Xvfb to give it a display or no dbus-daemon to give it a bus.

#include "sessionbus.h"
#include "virtualdisplay.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const bool withBus = !arguments.isEmpty()
                         && arguments.first() == QLatin1String("--session-bus");
    if (withBus)
        arguments.removeFirst();
    if (arguments.isEmpty()) {
        std::fputs("usage: onvirtualdisplay [--session-bus] PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    mifare::VirtualDisplay display;
    if (!display.start()) {
        std::fputs("onvirtualdisplay: Xvfb did not start (scripts/test installs it)\n", stderr);
        return 77;
    }
    QProcessEnvironment environment = display.environment();
    mifare::SessionBus bus;
    if (withBus) {
        QString why;
        if (!bus.start(why)) {
            std::fprintf(stderr,
                         "onvirtualdisplay: no session bus: %s (scripts/test installs dbus)\n",
                         qPrintable(why));
            return 77;
        }
        environment = bus.environment(environment);
    }
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(arguments.takeFirst(), arguments);
    if (!program.waitForStarted(5000))
        return 2;
    program.waitForFinished(-1);
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : 1;
}
