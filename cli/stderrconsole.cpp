#include "cli/stderrconsole.h"

#include <cstdio>

namespace mifare {

void StderrConsole::print(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stderr);
    std::fflush(stderr);
}

void StderrConsole::appendLog(const QString &line)
{
    m_lastMessage = line;
    if (!m_quiet)
        print(line);
}

void StderrConsole::error(const QString &line)
{
    m_lastMessage = line;
    print(line);
}

void StderrConsole::progress(const QString &line) const
{
    if (!m_quiet)
        print(line);
}

void StderrConsole::notice(const QString &text)
{
    m_lastMessage = text;
    print(text);
}

} // namespace mifare
