#include "link/terminationsignals.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace mifare {

#ifdef Q_OS_UNIX
namespace {

constexpr int Caught[] = {SIGINT, SIGTERM, SIGHUP};
// The handler may do almost nothing: it passes the signal's number down a socket, and the
// event loop reads it there.
int wakeUp[2] = {-1, -1};

void handle(int signalNumber)
{
    const int saved = errno;
    const char number = char(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(wakeUp[0], &number, 1);
    errno = saved;
}

// Caught rather than ignored: an ignored signal stays ignored in every program started from
// here, and a caught one goes back to its default there.
void brokenPipe(int) {}

} // namespace
#endif

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
#ifdef Q_OS_UNIX
    // A write to a pipe nobody reads any more (standard output into "| head", standard error
    // of a terminal window closed) would end the program where it stands, its port and lock
    // file held. Caught, the write fails with EPIPE and the writer says so. It stays caught
    // after this object is gone: the port may be closed after that, and a warning on the way
    // must not end the program either.
    struct sigaction pipeAction = {};
    pipeAction.sa_handler = brokenPipe;
    sigemptyset(&pipeAction.sa_mask);
    pipeAction.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &pipeAction, nullptr);

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, wakeUp) != 0)
        return;
    m_notifier = new QSocketNotifier(wakeUp[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char number = 0;
        while (::read(wakeUp[1], &number, 1) == 1)
            emit received(int(number));
    });
    struct sigaction action = {};
    action.sa_handler = handle;
    sigemptyset(&action.sa_mask);
    // Once caught, the next one ends the program the ordinary way.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signalNumber : Caught)
        ::sigaction(signalNumber, &action, nullptr);
#endif
}

TerminationSignals::~TerminationSignals()
{
#ifdef Q_OS_UNIX
    if (!m_notifier)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : Caught)
        ::sigaction(signalNumber, &action, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(wakeUp[0]);
    ::close(wakeUp[1]);
    wakeUp[0] = wakeUp[1] = -1;
#endif
}

} // namespace mifare
