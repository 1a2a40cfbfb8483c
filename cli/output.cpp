#include "cli/output.h"

#include "cardfile/messages.h"
#include "cli/stderrconsole.h"

#include <QJsonDocument>

#include <cerrno>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace mifare {

namespace {
namespace text {
const QString outputFailed = QStringLiteral("不能写入标准输出%1！");
} // namespace text
} // namespace

const QString CliOutput::Code::badArguments = QStringLiteral("bad-arguments");
const QString CliOutput::Code::badFile = QStringLiteral("bad-file");
const QString CliOutput::Code::port = QStringLiteral("port");
const QString CliOutput::Code::link = QStringLiteral("link");
const QString CliOutput::Code::noCard = QStringLiteral("no-card");
const QString CliOutput::Code::refused = QStringLiteral("refused");
const QString CliOutput::Code::incomplete = QStringLiteral("incomplete");
const QString CliOutput::Code::wrongCard = QStringLiteral("wrong-card");
const QString CliOutput::Code::differences = QStringLiteral("differences");
const QString CliOutput::Code::interrupted = QStringLiteral("interrupted");

CliOutput::CliOutput(StderrConsole &console)
    : m_console(console)
{}

void CliOutput::printLine(const QString &line)
{
    if (!m_json)
        write((line + QLatin1Char('\n')).toUtf8());
}

bool CliOutput::toTerminal()
{
#ifdef Q_OS_UNIX
    return ::isatty(STDOUT_FILENO);
#else
    return false;
#endif
}

bool CliOutput::write(const QByteArray &bytes)
{
    // The line in place on the terminal would end up in front of the result.
    m_console.clearProgress();
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout)
                == std::size_t(bytes.size())
        && std::fflush(stdout) == 0)
        return true;
    const int error = errno;
    // Said once: a script whose reader went away gets one line for it, not one a line.
    if (!m_outputFailed) {
        m_outputFailed = true;
        StderrConsole::print(text::outputFailed.arg(
                error == 0 ? QString()
                           : QStringLiteral("：")
                                     + QString::fromStdString(
                                             cardfile::messages::systemReason(error))));
    }
    return false;
}

void CliOutput::fail(const QString &code, const QString &message)
{
    if (!m_result.contains(QStringLiteral("error")))
        m_result.insert(QStringLiteral("error"), message);
    if (!m_result.contains(QStringLiteral("code")))
        m_result.insert(QStringLiteral("code"), code);
}

void CliOutput::forgetFailure()
{
    m_result.remove(QStringLiteral("error"));
    m_result.remove(QStringLiteral("code"));
}

int CliOutput::exitOf(CardOutcome outcome)
{
    switch (outcome) {
    case CardOutcome::Done:
        return ExitOk;
    case CardOutcome::BadImage:
        return ExitBadArguments;
    case CardOutcome::NoCard:
    case CardOutcome::NoReply:
    case CardOutcome::Failed:
    case CardOutcome::WrongCard:
    case CardOutcome::Stopped:
        break;
    }
    return ExitRefused;
}

int CliOutput::cardFailed(CardOutcome outcome, const QString &problem, bool lineFailed)
{
    QString code = Code::refused;
    switch (outcome) {
    case CardOutcome::NoCard:
        code = Code::noCard;
        break;
    case CardOutcome::NoReply:
        code = Code::link;
        break;
    case CardOutcome::BadImage:
        code = Code::badFile;
        break;
    case CardOutcome::WrongCard:
        code = Code::wrongCard;
        break;
    case CardOutcome::Stopped:
        code = Code::interrupted;
        break;
    case CardOutcome::Done:
    case CardOutcome::Failed:
        code = lineFailed ? Code::link : Code::refused;
        break;
    }
    const QString cause = problem.isEmpty() ? m_console.lastMessage() : problem;
    // The log said it already, unless it was kept quiet.
    if (m_console.quiet() && !m_json)
        StderrConsole::print(cause);
    fail(code, cause);
    return exitOf(outcome == CardOutcome::Done ? CardOutcome::Failed : outcome);
}

int CliOutput::outputExit(int exit) const
{
    // A result that never reached its reader is a command that did not do its job.
    return exit == ExitOk && m_outputFailed ? int(ExitRefused) : exit;
}

int CliOutput::finish(int exit)
{
    if (!m_json)
        return outputExit(exit);
    m_result.insert(QStringLiteral("ok"), exit == ExitOk);
    if (exit != ExitOk) {
        const QString fallback = exit == ExitBadArguments ? Code::badArguments
                                 : exit == ExitPortFailed ? Code::port
                                 : exit > 128             ? Code::interrupted
                                                          : Code::refused;
        fail(fallback, m_console.lastMessage());
    }
    write(QJsonDocument(m_result).toJson(QJsonDocument::Compact) + '\n');
    return outputExit(exit);
}

} // namespace mifare
