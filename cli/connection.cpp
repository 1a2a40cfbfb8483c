#include "cli/connection.h"

#include "card/cardops.h"
#include "card/cardsession.h"
#include "card/singleblock.h"
#include "card/wholecard.h"
#include "cli/jobprogress.h"
#include "cli/output.h"
#include "cli/stderrconsole.h"
#include "link/deviceserialport.h"
#include "link/eventlooppump.h"
#include "link/openfailure.h"
#include "link/readerlink.h"
#include "link/terminationsignals.h"

namespace mifare {

namespace {
namespace text {
const QString cannotOpen = QStringLiteral("不能打开端口！");
const QString notConnected = QStringLiteral("未连接");
const QString interrupted = QStringLiteral("已中断！");
} // namespace text
} // namespace

Connection::Connection(CliOutput &out, StderrConsole &console, TerminationSignals &termination)
    : m_out(out)
    , m_console(console)
    , m_termination(termination)
{
    QObject::connect(&m_termination, &TerminationSignals::received, &m_termination, [this](int n) {
        m_interrupted = n;
    });
}

// Made and gone with the run.
struct Connection::Reader
{
    Reader(StderrConsole &console, const Connection::Settings &settings)
        : link(port, pump)
        , card(link, console)
        , session(card, link, console)
        , whole(card, link, console)
        , single(card, link, console)
    {
        link.FTimeoutMs = settings.timeoutMs;
        link.FBeepEnabled = settings.beep;
    }

    DeviceSerialPort port;
    EventLoopPump pump;
    ReaderLink link;
    CardOps card;
    CardSession session;
    WholeCard whole;
    SingleBlock single;
};

int Connection::run(const Settings &settings, const Action &action)
{
    Reader reader(m_console, settings);
    CardJobSettings jobs = settings.jobs;
    JobProgress progress(m_console);
    jobs.progress = [&progress](int sector, const QString &line) {
        progress.sectorDone(sector, line);
    };
    jobs.searchProgress = [&progress](int sector, int tried, int total, double perSecond) {
        progress.searching(sector, tried, total, perSecond);
    };
    // Ctrl+C ends a search between two keys; what was read so far is kept in the result.
    jobs.stopRequested = [this] {
        return m_interrupted != 0;
    };
    jobs.applyTo(reader.whole);
    jobs.applyTo(reader.single);
    // Ctrl+C or kill: the wait in progress ends, nothing more is sent, and the port and its
    // lock file are let go before the program ends with 128 + the signal's number.
    QObject::connect(&m_termination, &TerminationSignals::received, &reader.link, [&reader] {
        reader.link.shutDown();
    });

    if (const std::optional<int> failed = connect(reader, settings.portName))
        return m_out.finish(*failed);
    CardRun run{reader.link, reader.session, reader.whole, reader.single, jobs};
    // Whatever the action printed that did not get out fails it, before the beep says it went
    // well.
    int exit = m_out.outputExit(action(run));
    if (interrupted(reader)) {
        m_out.forgetFailure();
        m_out.fail(CliOutput::Code::interrupted, text::interrupted);
        exit = 128 + m_interrupted;
    } else if (exit == CliOutput::ExitOk) {
        reader.link.ReaderBeep();
    }
    reader.port.close();
    m_console.clearProgress();
    return m_out.finish(exit);
}

bool Connection::interrupted(Reader &reader)
{
    reader.pump.processEvents();
    if (!m_interrupted)
        return false;
    m_console.error(text::interrupted);
    m_out.fail(CliOutput::Code::interrupted, text::interrupted);
    reader.port.close();
    return true;
}

std::optional<int> Connection::connect(Reader &reader, const QString &portName)
{
    if (interrupted(reader))
        return 128 + m_interrupted;
    // "COMn" reaches the device the window would open for it; anything else is a device path.
    reader.port.setPortName(portName);
    const bool opened = reader.port.open();
    if (interrupted(reader))
        return 128 + m_interrupted;
    if (!opened) {
        const QString message = text::cannotOpen + openfailure::text(reader.port.lastOpenFailure());
        StderrConsole::print(message);
        m_out.fail(CliOutput::Code::port, message);
        return CliOutput::ExitPortFailed;
    }
    // A damaged or late reply to the link test says no more about the reader than one to any
    // other exchange: it is asked again, as the card's exchanges are.
    reader.link.settleAfterOpen();
    const bool linked = reader.session.linkTest().ok();
    if (interrupted(reader))
        return 128 + m_interrupted;
    if (!linked) {
        m_console.error(text::notConnected);
        m_out.fail(CliOutput::Code::link, text::notConnected);
        reader.port.close();
        return CliOutput::ExitRefused;
    }
    return std::nullopt;
}

} // namespace mifare
