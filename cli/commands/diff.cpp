#include "cli/commands/commands.h"
#include "cli/commands/options.h"

#include "card/imagediff.h"
#include "card/wholecard.h"
#include "cli/stderrconsole.h"
#include "text/hextext.h"

#include <QJsonArray>

namespace mifare::commands {

namespace {
namespace text {
const QString unreadSector = QStringLiteral("扇区%1未能读出");
const QString oneSide = QStringLiteral("扇区%1只在%2中");
const QString filesSame = QStringLiteral("两个文件相同（比较两边都知道的字节）");
const QString filesDiffer = QStringLiteral("两个文件有%1块不同");
} // namespace text

// Each difference a line, "5 <left> <right>", and in the JSON under the names given.
QJsonArray differencesOf(CliOutput &out,
                         const QList<WholeCard::Difference> &found,
                         const QString &leftName = QStringLiteral("card"),
                         const QString &rightName = QStringLiteral("file"))
{
    QJsonArray differences;
    for (const WholeCard::Difference &d : found) {
        const QString card = hextext::toHex(d.card, d.cardKnown);
        const QString file = hextext::toHex(d.file, d.fileKnown);
        differences.append(QJsonObject{{QStringLiteral("block"), d.block},
                                       {leftName, card},
                                       {rightName, file}});
        out.printLine(QStringLiteral("%1 %2 %3").arg(d.block).arg(card, file));
    }
    return differences;
}

// Two files, as a card is compared with one: the first takes the card's place.
int compareFiles(CliOutput &out,
                 StderrConsole &console,
                 const QStringList &names,
                 const CardImage &first,
                 const CardImage &second)
{
    const QList<WholeCard::Difference> found = imagediff::of(first, second);
    out.result().insert(QStringLiteral("differences"),
                        differencesOf(out, found, QStringLiteral("file"), QStringLiteral("file2")));
    QJsonArray oneSide;
    for (const int sector : imagediff::sectorsKnownToOneSide(first, second)) {
        bool inFirst = false;
        for (int row = 0; row < cardlayout::BlocksPerSector; ++row)
            inFirst = inFirst || first.knownMask(cardlayout::blockOf(sector, row)) != 0;
        oneSide.append(QJsonObject{{QStringLiteral("sector"), sector},
                                   {QStringLiteral("file"), names.at(inFirst ? 0 : 1)}});
        out.printLine(text::oneSide.arg(sector).arg(names.at(inFirst ? 0 : 1)));
    }
    out.result().insert(QStringLiteral("sectorsInOneFile"), oneSide);
    if (found.isEmpty()) {
        console.appendLog(text::filesSame);
        return CliOutput::ExitOk;
    }
    const QString said = text::filesDiffer.arg(found.size());
    console.appendLog(said);
    out.fail(CliOutput::Code::differences, said);
    return CliOutput::ExitRefused;
}

int report(CliOutput &out,
           StderrConsole &console,
           const WholeCard &whole,
           const WholeCard::CompareResult &compared)
{
    const QJsonArray differences = differencesOf(out, compared.differences);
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
    command.arguments = QStringLiteral("FILE [FILE2]");
    command.minArguments = 1;
    command.maxArguments = 2;
    command.summary = QStringLiteral("卡与文件逐块比较，或两个文件比较");
    command.description = QStringLiteral(
            "把卡与卡映像逐块比较，列出不同的块（块号、卡上的、文件中的，一方不知道的字节为--）\n"
            "和未能读出的扇区。只比较两边都知道的字节；文件中的密码试过而卡不接受，也算不同。\n"
            "给出FILE2时不用读写器，比较两个文件（FILE在卡的位置），并列出只有一个文件知道的扇区。"
            "\n"
            "FILE为-时从标准输入读，要用--format指出形式。有不同时退出状态为1。");
    command.examples = {QStringLiteral("mifare-cli diff card.mfd"),
                        QStringLiteral("mifare-cli --json diff before.mct after.mfd")};
    command.shared = Command::Reader | Command::Keys;
    command.options = {options::format, options::zeroKeys};
    command.prepare = [](Invocation &invocation) -> std::optional<Action> {
        const QStringList &names = invocation.arguments();
        std::optional<CardImage> image = invocation.loadImage(names.at(0));
        if (!image)
            return std::nullopt;
        CliOutput &out = invocation.out;
        StderrConsole &console = invocation.console;
        out.result().insert(QStringLiteral("file"), names.at(0));
        if (names.size() == 2) {
            const std::optional<CardImage> second = invocation.loadImage(names.at(1));
            if (!second)
                return std::nullopt;
            out.result().insert(QStringLiteral("file2"), names.at(1));
            return invocation.done(compareFiles(out, console, names, *image, *second));
        }
        return [&out, &console, image = *image](CardRun &run) {
            return report(out, console, run.whole, run.whole.compare(image));
        };
    };
    return command;
}

} // namespace mifare::commands
