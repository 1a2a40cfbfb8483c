#include "cli/connection.h"

#include "card/cardops.h"
#include "card/cardsession.h"
#include "card/singleblock.h"
#include "card/wholecard.h"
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
const QString searching = QStringLiteral("扇区%1找密码 %2/%3，每秒%4个");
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

int Connection::run(const Settings &settings, const Action &action)
{
    DeviceSerialPort port;
    EventLoopPump pump;
    ReaderLink link(port, pump);
    link.FTimeoutMs = settings.timeoutMs;
    link.FBeepEnabled = settings.beep;
    CardOps card(link, m_console);
    CardSession session(card, link, m_console);
    WholeCard whole(card, link, m_console);
    SingleBlock single(card, link, m_console);
    CardJobSettings jobs = settings.jobs;
    jobs.searchProgress = [this](int sector, int tried, int total, double perSecond) {
        m_console.progress(
                text::searching.arg(sector).arg(tried).arg(total).arg(perSecond, 0, 'f', 1));
    };
    // Ctrl+C ends a search between two keys; what was read so far is kept in the result.
    jobs.stopRequested = [this] {
        return m_interrupted != 0;
    };
    jobs.applyTo(whole);
    jobs.applyTo(single);

    // Ctrl+C or kill: the wait in progress ends, nothing more is sent, and the port and its
    // lock file are let go before the program ends with 128 + the signal's number.
    QObject::connect(&m_termination, &TerminationSignals::received, &link, [&link] {
        link.shutDown();
    });
    const auto interrupted = [&] {
        pump.processEvents();
        if (!m_interrupted)
            return false;
        m_console.error(text::interrupted);
        m_out.fail(CliOutput::Code::interrupted, text::interrupted);
        port.close();
        return true;
    };

    if (interrupted())
        return m_out.finish(128 + m_interrupted);
    // "COMn" reaches the device the window would open for it; anything else is a device path.
    port.setPortName(settings.portName);
    const bool opened = port.open();
    if (interrupted())
        return m_out.finish(128 + m_interrupted);
    if (!opened) {
        const QString message = text::cannotOpen + openfailure::text(port.lastOpenFailure());
        StderrConsole::print(message);
        m_out.fail(CliOutput::Code::port, message);
        return m_out.finish(CliOutput::ExitPortFailed);
    }
    // A damaged or late reply to the link test says no more about the reader than one to any
    // other exchange: it is asked again, as the card's exchanges are.
    link.settleAfterOpen();
    const bool linked = session.linkTest().ok();
    if (interrupted())
        return m_out.finish(128 + m_interrupted);
    if (!linked) {
        m_console.error(text::notConnected);
        m_out.fail(CliOutput::Code::link, text::notConnected);
        port.close();
        return m_out.finish(CliOutput::ExitRefused);
    }
    CardRun run{link, session, whole, single};
    // Whatever the action printed that did not get out fails it, before the beep says it went
    // well.
    int exit = m_out.outputExit(action(run));
    if (interrupted()) {
        m_out.forgetFailure();
        m_out.fail(CliOutput::Code::interrupted, text::interrupted);
        exit = 128 + m_interrupted;
    } else if (exit == CliOutput::ExitOk) {
        link.ReaderBeep();
    }
    port.close();
    return m_out.finish(exit);
}

} // namespace mifare
