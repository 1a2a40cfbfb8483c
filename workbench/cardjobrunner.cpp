#include "workbench/cardjobrunner.h"

#include "link/eventpump.h"
#include "link/readerlink.h"
#include "widgets/noticebox.h"
#include "widgets/operationguard.h"
#include "workbench/workbenchcontext.h"

#include <QWidget>

#include <cmath>

namespace mifare {

namespace {
namespace text {
const QString sector = QStringLiteral("%1：扇区%2/16");
const QString searching = QStringLiteral("%1：扇区%2找密码 %3/%4，每秒%5个");
} // namespace text
} // namespace

CardJobRunner::CardJobRunner(WorkbenchContext &context,
                             CardOps &card,
                             Console &console,
                             QWidget *window)
    : QObject(window)
    , m_ctx(context)
    , m_card(card)
    , m_console(console)
    , m_window(window)
{}

void CardJobRunner::setKeyFile(const QList<Key> &keys, const QString &name)
{
    m_keys = keys;
    m_keyFile = name;
}

void CardJobRunner::stop()
{
    if (m_running)
        m_stopRequested = true;
}

bool CardJobRunner::run(const QString &name, const std::function<bool(const CardJobSettings &)> &job)
{
    OperationGuard::Scope scope(m_ctx.guard);
    if (!scope.active())
        return false;
    m_running = true;
    m_stopRequested = false;
    EventPump &pump = m_ctx.link.pump();
    m_startedMs = pump.monotonicMs();
    emit started(name);

    CardJobSettings settings;
    settings.keys = m_keys;
    settings.wellKnownKeys = m_wellKnownKeys;
    settings.memory = &m_ctx.memory;
    settings.progress = [this, &name, &pump](int sector, const QString &) {
        const int done = sector + 1;
        const qint64 elapsed = pump.monotonicMs() - m_startedMs;
        const int left = int(
                std::ceil(double(elapsed) / done * (cardlayout::SectorCount - done) / 1000.0));
        emit progress(done, cardlayout::SectorCount, text::sector.arg(name).arg(done), left);
    };
    settings.searchProgress = [this, &name](int sector, int tried, int total, double perSecond) {
        const int left = perSecond > 0 ? int(std::ceil((total - tried) / perSecond)) : -1;
        emit progress(tried,
                      total,
                      text::searching.arg(name).arg(sector).arg(tried).arg(total).arg(perSecond,
                                                                                      0,
                                                                                      'f',
                                                                                      1),
                      left);
    };
    settings.stopRequested = [this] {
        return m_stopRequested;
    };
    settings.confirm = [this](const QString &question) {
        return noticebox::ask(m_window, question);
    };
    const bool succeeded = job(settings);
    if (succeeded)
        m_ctx.link.ReaderBeep();
    m_running = false;
    emit finished(succeeded);
    return true;
}

bool CardJobRunner::runWhole(const QString &name, const std::function<bool(WholeCard &whole)> &job)
{
    return run(name, [&](const CardJobSettings &settings) {
        WholeCard whole(m_card, m_ctx.link, m_console);
        settings.applyTo(whole);
        return job(whole);
    });
}

bool CardJobRunner::runSingle(const QString &name,
                              const std::function<bool(SingleBlock &single)> &job)
{
    return run(name, [&](const CardJobSettings &settings) {
        SingleBlock single(m_card, m_ctx.link, m_console);
        settings.applyTo(single);
        return job(single);
    });
}

} // namespace mifare
