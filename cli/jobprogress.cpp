#include "cli/jobprogress.h"

#include "cli/stderrconsole.h"
#include "protocol/cardlayout.h"

#include <cmath>

namespace mifare {

namespace {
namespace text {
const QString sector = QStringLiteral("[%1/%2] %3");
const QString left = QStringLiteral("  还要约%1");
const QString searching = QStringLiteral("扇区%1找密码 %2/%3，每秒%4个");
const QString seconds = QStringLiteral("%1秒");
const QString minutes = QStringLiteral("%1分%2秒");
const QString hours = QStringLiteral("%1小时%2分");
} // namespace text
} // namespace

JobProgress::JobProgress(StderrConsole &console)
    : m_console(console)
{
    m_clock.start();
}

QString JobProgress::duration(qint64 seconds)
{
    if (seconds < 60)
        return text::seconds.arg(seconds);
    if (seconds < 3600)
        return text::minutes.arg(seconds / 60).arg(seconds % 60);
    return text::hours.arg(seconds / 3600).arg(seconds / 60 % 60);
}

void JobProgress::sectorDone(int sector, const QString &line)
{
    const int done = sector + 1;
    QString shown = text::sector.arg(done).arg(cardlayout::SectorCount).arg(line);
    // The sectors so far at the pace so far; a key search on the way changes it.
    if (done < cardlayout::SectorCount) {
        const double perSector = double(m_clock.elapsed()) / 1000.0 / done;
        shown += text::left.arg(
                duration(qint64(std::ceil(perSector * (cardlayout::SectorCount - done)))));
    }
    m_console.progress(shown, true);
}

void JobProgress::searching(int sector, int tried, int total, double keysPerSecond)
{
    QString shown = text::sector.arg(sector + 1)
                            .arg(cardlayout::SectorCount)
                            .arg(text::searching.arg(sector).arg(tried).arg(total).arg(keysPerSecond,
                                                                                       0,
                                                                                       'f',
                                                                                       1));
    if (keysPerSecond > 0 && total > tried)
        shown += text::left.arg(duration(qint64(std::ceil((total - tried) / keysPerSecond))));
    // Once a second: with verbose a line of its own, as the frames go by.
    m_console.appendProgress(shown);
}

} // namespace mifare
