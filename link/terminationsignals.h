#pragma once

#include <QObject>

class QSocketNotifier;

namespace mifare {

// Turns SIGINT, SIGTERM and SIGHUP into a Qt signal, so that the program can close its port,
// and with it the port's lock file, before it ends, rather than die holding them: a lock left
// behind by a process of another user keeps the port shut to everyone else. A second such
// signal ends the program at once, as if nothing caught it. A write to a closed pipe (SIGPIPE)
// fails with EPIPE instead of ending the program, from the first object on. One object at a
// time.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace mifare
