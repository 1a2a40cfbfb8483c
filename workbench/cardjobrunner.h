#pragma once

#include "card/cardjob.h"
#include "card/singleblock.h"
#include "card/wholecard.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace mifare {

class CardOps;
class Console;
struct WorkbenchContext;

// Runs the workbench's card jobs one at a time under the program's one operation guard, each
// set up alike: the keys to try (the well-known keys, a key file), the keys already found for
// the card tried first, progress by sector and through a long key search with the time left,
// a stop between sectors or between two keys, and the questions asked in the window.
class CardJobRunner : public QObject
{
    Q_OBJECT

public:
    CardJobRunner(WorkbenchContext &context, CardOps &card, Console &console, QWidget *window);

    void setKeyFile(const QList<Key> &keys, const QString &name);
    const QList<Key> &keyFileKeys() const { return m_keys; }
    const QString &keyFileName() const { return m_keyFile; }
    void setWellKnownKeys(bool on) { m_wellKnownKeys = on; }
    bool wellKnownKeys() const { return m_wellKnownKeys; }

    bool running() const { return m_running; }
    bool stopRequested() const { return m_stopRequested; }

    // The job under the guard; the reader beeps when it returns true. False when another
    // operation holds the reader and the job did not run.
    bool runWhole(const QString &name, const std::function<bool(WholeCard &whole)> &job);
    bool runSingle(const QString &name, const std::function<bool(SingleBlock &single)> &job);
    // Ends the job before its next sector, or between two keys of a search.
    void stop();

signals:
    void started(const QString &name);
    // Where the job has got to: value of maximum, what it is doing, and the seconds it will
    // still take at most (-1 when it cannot tell yet).
    void progress(int value, int maximum, const QString &text, int secondsLeft);
    void finished(bool succeeded);

private:
    bool run(const QString &name, const std::function<bool(const CardJobSettings &)> &job);

    WorkbenchContext &m_ctx;
    CardOps &m_card;
    Console &m_console;
    QWidget *m_window = nullptr;
    QList<Key> m_keys;
    QString m_keyFile;
    bool m_wellKnownKeys = true;
    bool m_running = false;
    bool m_stopRequested = false;
    qint64 m_startedMs = 0;
};

} // namespace mifare
