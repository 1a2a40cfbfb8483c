#include "cli/commands/commands.h"

#include "card/wholecard.h"

#include <QJsonArray>

namespace mifare::commands {

namespace {
namespace text {
const QString badSectors = QStringLiteral(
        "扇区应为0到15的扇区号，用逗号隔开，或如3-5的范围，不是%1！");
} // namespace text

// "all", or sector numbers and ranges: "1,3-5"; each sector once, in order.
std::optional<QList<int>> sectorsOf(const QString &text)
{
    QList<int> sectors;
    if (text == QLatin1String("all")) {
        for (int sector = 0; sector < cardlayout::SectorCount; ++sector)
            sectors.append(sector);
        return sectors;
    }
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QStringList ends = part.split(QLatin1Char('-'));
        if (ends.size() > 2)
            return std::nullopt;
        const std::optional<int> first = Invocation::number(ends.first(),
                                                            0,
                                                            cardlayout::SectorCount - 1);
        const std::optional<int> last = Invocation::number(ends.last(),
                                                           0,
                                                           cardlayout::SectorCount - 1);
        if (!first || !last || *last < *first)
            return std::nullopt;
        for (int sector = *first; sector <= *last; ++sector) {
            if (!sectors.contains(sector))
                sectors.append(sector);
        }
    }
    std::sort(sectors.begin(), sectors.end());
    return sectors;
}

QJsonArray numbers(const QList<int> &list)
{
    QJsonArray array;
    for (const int n : list)
        array.append(n);
    return array;
}

int report(CliOutput &out,
           const WholeCard &whole,
           const QList<int> &asked,
           const WholeCard::FormatResult &result)
{
    out.result().insert(QStringLiteral("formatted"), numbers(result.formatted));
    out.result().insert(QStringLiteral("skipped"), numbers(result.skipped));
    out.result().insert(QStringLiteral("lineFailedSectors"), numbers(result.lineFailed));
    if (result.failedBlock >= 0)
        out.result().insert(QStringLiteral("block"), result.failedBlock);
    if (result.complete(asked))
        return CliOutput::ExitOk;
    return out.cardFailed(result.outcome, whole.problem(), !result.lineFailed.isEmpty());
}

} // namespace

Command format()
{
    Command command;
    command.name = QStringLiteral("format");
    command.arguments = QStringLiteral("[SECTORS]");
    command.maxArguments = 1;
    command.summary = QStringLiteral("扇区恢复出厂状态：数据块清零，出厂的密码和控制位");
    command.description = QStringLiteral(
            "把扇区（默认all，即全部；或如1,3-5）恢复为出厂时的样子：数据块全为0（块0是厂商的，\n"
            "不动），尾块为密码A FFFFFFFFFFFF、控制位FF078069、密码B FFFFFFFFFFFF，每块写后读回。\n"
            "每个扇区用打开它的密码写；控制位只许另一个密码写时，用那个（在其余的密码中找）。\n"
            "密码未知或控制位不许改写的扇区跳过，并列出；有扇区跳过时退出状态为1。");
    command.examples = {QStringLiteral("mifare-cli --keys keys.txt format"),
                        QStringLiteral("mifare-cli --key A0A1A2A3A4A5 format 1,3-5")};
    command.shared = Command::Reader | Command::Keys;
    command.prepare = [](Invocation &invocation) -> std::optional<Action> {
        const QString given = invocation.arguments().value(0, QStringLiteral("all"));
        const std::optional<QList<int>> sectors = sectorsOf(given);
        if (!sectors)
            return invocation.refuse(text::badSectors.arg(given));
        CliOutput &out = invocation.out;
        out.result().insert(QStringLiteral("sectors"), numbers(*sectors));
        return [&out, sectors = *sectors](CardRun &run) {
            return report(out, run.whole, sectors, run.whole.format(sectors));
        };
    };
    return command;
}

} // namespace mifare::commands
