// onvirtualdisplay PROGRAM [ARGUMENT...]: runs the program on an X display of its own, for
// the tests that need what only a real display has (the selection a middle click pastes).
// The program's exit status is this one's; 77, which CTest counts as skipped, when there is
// no Xvfb to give it a display.

#include "virtualdisplay.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty()) {
        std::fputs("usage: onvirtualdisplay PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    mifare::VirtualDisplay display;
    if (!display.start()) {
        std::fputs("onvirtualdisplay: Xvfb did not start (scripts/test installs it)\n", stderr);
        return 77;
    }
    QProcess program;
    program.setProcessEnvironment(display.environment());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(arguments.takeFirst(), arguments);
    if (!program.waitForStarted(5000))
        return 2;
    program.waitForFinished(-1);
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : 1;
}
