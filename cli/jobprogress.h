#pragma once

#include <QElapsedTimer>
#include <QString>

namespace mifare {

class StderrConsole;

// The line in place on a terminal while a card job runs: the sector it has got to, the keys
// tried there and how fast, and about how long it will take yet.
class JobProgress
{
public:
    explicit JobProgress(StderrConsole &console);

    // After each sector of a whole-card job, with the line it logged.
    void sectorDone(int sector, const QString &line);
    // During a long key search.
    void searching(int sector, int tried, int total, double keysPerSecond);

    // "12秒", "3分5秒": for the line, and for a test.
    static QString duration(qint64 seconds);

private:
    StderrConsole &m_console;
    QElapsedTimer m_clock;
};

} // namespace mifare
