#include "cli/commands/commands.h"
#include "cli/commands/options.h"

#include "card/wholecard.h"
#include "cli/stderrconsole.h"
#include "text/hextext.h"

#include <QJsonArray>

namespace mifare::commands {

namespace {
namespace text {
const QString unreadSector = QStringLiteral("扇区%1未能读出");
} // namespace text

int report(CliOutput &out,
           StderrConsole &console,
           const WholeCard &whole,
           const WholeCard::CompareResult &compared)
{
    QJsonArray differences;
    for (const WholeCard::Difference &d : compared.differences) {
        const QString card = hextext::toHex(d.card, d.cardKnown);
        const QString file = hextext::toHex(d.file, d.fileKnown);
        differences.append(QJsonObject{{QStringLiteral("block"), d.block},
                                       {QStringLiteral("card"), card},
                                       {QStringLiteral("file"), file}});
        out.printLine(QStringLiteral("%1 %2 %3").arg(d.block).arg(card, file));
    }
    QJsonArray unread;
    for (const int sector : compared.unreadSectors) {
        unread.append(sector);
        out.printLine(text::unreadSector.arg(sector));
    }
    out.result().insert(QStringLiteral("differences"), differences);
    out.result().insert(QStringLiteral("unreadSectors"), unread);
    if (compared.outcome != CardOutcome::Done)
        return out.cardFailed(compared.outcome, whole.problem());
    if (!unread.isEmpty())
        return out.cardFailed(compared.outcome,
                              whole.problem(),
                              !compared.lineFailedSectors.isEmpty());
    if (!differences.isEmpty()) {
        out.fail(CliOutput::Code::differences, console.lastMessage());
        return CliOutput::ExitRefused;
    }
    return CliOutput::ExitOk;
}

} // namespace

Command diff()
{
    Command command;
    command.name = QStringLiteral("diff");
    command.arguments = QStringLiteral("FILE");
    command.minArguments = command.maxArguments = 1;
    command.summary = QStringLiteral("卡与文件逐块比较");
    command.description = QStringLiteral(
            "把卡与卡映像逐块比较，列出不同的块（块号、卡上的、文件中的，一方不知道的字节为--）\n"
            "和未能读出的扇区。只比较两边都知道的字节；文件中的密码试过而卡不接受，也算不同。");
    command.examples = {QStringLiteral("mifare-cli diff card.mfd"),
                        QStringLiteral("mifare-cli --json diff card.json")};
    command.shared = Command::Reader | Command::Keys;
    command.options = {options::zeroKeys};
    command.prepare = [](Invocation &invocation) -> std::optional<Action> {
        std::optional<CardImage> image = invocation.loadImage(invocation.arguments().at(0));
        if (!image)
            return std::nullopt;
        CliOutput &out = invocation.out;
        StderrConsole &console = invocation.console;
        out.result().insert(QStringLiteral("file"), invocation.arguments().at(0));
        return [&out, &console, image = *image](CardRun &run) {
            return report(out, console, run.whole, run.whole.compare(image));
        };
    };
    return command;
}

} // namespace mifare::commands
