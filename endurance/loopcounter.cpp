/*
 * Counts events as seven-digit text, made before the wrap: after 999999 comes 1000000, then
 * 0000001.
 */
#include "endurance/loopcounter.h"

namespace mifare {

QString LoopCounter::add()
{
    ++m_value;
    const QString shown = text(m_value);
    if (m_value >= Wrap)
        m_value = 0;
    return shown;
}

QString LoopCounter::text(int value)
{
    return QStringLiteral("%1").arg(value, 7, 10, QLatin1Char('0'));
}

} // namespace mifare
