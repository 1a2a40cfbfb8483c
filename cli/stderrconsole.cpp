#include "cli/stderrconsole.h"

#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace mifare {

namespace {

// Drawing the line in place more often than this shows nothing more, and costs a write a
// byte on a slow terminal.
constexpr qint64 RedrawMs = 50;

int terminalColumns()
{
#ifdef Q_OS_UNIX
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#endif
    return 80;
}

// A console of another system may not know the escape that clears a line: there every line
// is a line.
bool onTerminal()
{
#ifdef Q_OS_UNIX
    return ::isatty(STDERR_FILENO);
#else
    return false;
#endif
}

void write(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// Moves to the start of the line and clears it.
const QByteArray clearLine = "\r\033[K";

} // namespace

StderrConsole::StderrConsole()
    : m_watching(onTerminal() ? Watching::Terminal : Watching::Pipe)
{}

int StderrConsole::columns(const QString &text)
{
    int width = 0;
    for (const QChar c : text)
        width += c.unicode() >= 0x1100 ? 2 : 1;
    return width;
}

void StderrConsole::print(const QString &line)
{
    write((line + QLatin1Char('\n')).toUtf8());
}

void StderrConsole::clearProgress()
{
    if (!m_inPlace)
        return;
    write(clearLine);
    m_inPlace = false;
}

void StderrConsole::show(const QString &line)
{
    clearProgress();
    print(line);
}

void StderrConsole::appendLog(const QString &line)
{
    m_lastMessage = line;
    if (!m_quiet)
        show(line);
}

void StderrConsole::appendProgress(const QString &line)
{
    if (m_quiet)
        return;
    if (m_verbose)
        show(line);
    else
        progress(line);
}

void StderrConsole::error(const QString &line)
{
    m_lastMessage = line;
    show(line);
}

void StderrConsole::progress(const QString &line, bool now)
{
    // Among the frames of verbose, a line in place would be torn apart.
    if (m_quiet || m_verbose || m_watching != Watching::Terminal)
        return;
    if (!now && m_inPlace && m_lastDrawn.isValid() && m_lastDrawn.elapsed() < RedrawMs)
        return;
    m_lastDrawn.start();
    // Cut to the terminal's width: a line that wraps cannot be overwritten in place.
    QString shown = line;
    const int room = terminalColumns() - 1;
    while (!shown.isEmpty() && columns(shown) > room)
        shown.chop(1);
    write(clearLine + shown.toUtf8());
    m_inPlace = true;
}

void StderrConsole::notice(const QString &text)
{
    m_lastMessage = text;
    show(text);
}

} // namespace mifare
