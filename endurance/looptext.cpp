/*
 * Turns fields, milliseconds and write counts into the text an endurance run shows or writes to
 * the card.
 */
#include "endurance/looptext.h"

#include "endurance/loopcounter.h"

namespace mifare {

namespace {
namespace text {
// Indexed by LoopDisplay::Field.
const QString labels[LoopDisplay::FieldCount] = {
        QStringLiteral("寻卡："),
        QStringLiteral("耗时："),
        QStringLiteral("校验错误："),
        QStringLiteral("已读："),
        QStringLiteral("错误："),
        QStringLiteral("读取数据："),
        QStringLiteral("已写："),
        QStringLiteral("错误："),
        QStringLiteral("写入数据："),
};
} // namespace text
} // namespace

namespace looptext {

QString label(LoopDisplay::Field field, const QString &value)
{
    return text::labels[field] + value;
}

QString elapsed(qint64 ms)
{
    // A negative time counts as zero and part seconds are dropped: 90061500 ms is 90061 s, shown
    // as 25:01:01.
    const qint64 seconds = qMax<qint64>(ms, 0) / 1000;
    const QLatin1Char zero('0');
    return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600, 2, 10, zero)
            .arg(seconds / 60 % 60, 2, 10, zero)
            .arg(seconds % 60, 2, 10, zero);
}

QString testPattern(int writes)
{
    // The counter's zero padding keeps the length at 32, two digits for each of a block's 16
    // bytes: 42 ends in 0000042.
    return QString(25, QLatin1Char('0')) + LoopCounter::text(writes);
}

} // namespace looptext

} // namespace mifare
