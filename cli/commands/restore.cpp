#include "cli/commands/commands.h"
#include "cli/commands/options.h"

#include "card/restoreplan.h"
#include "card/wholecard.h"
#include "cli/stderrconsole.h"

#include <QJsonArray>

namespace mifare::commands {

namespace {
namespace text {
const QString skipped = QStringLiteral("文件中%1个块不完整，未写入：%2");
const QString block0Refused = QStringLiteral(
        "%1！（用--force仍要写入：可改卡号的卡写入后将再也寻不到）");
const QString block0Forced = QStringLiteral("%1：按--force写入，可改卡号的卡写入后将再也寻不到！");
const QString permanentBlock = QStringLiteral(
        "控制位写入后，扇区的密码和控制位再也不能改写！（要写入请用--allow-permanent）");
} // namespace text

const OptionSpec trailers{QStringLiteral("trailers"), {}, {}, QStringLiteral("也写扇区尾块")};
const OptionSpec anyCard{QStringLiteral("any-card"),
                         {},
                         {},
                         QStringLiteral("写入卡号与文件不同的卡（或文件中没有块0时写入任何卡）")};
const OptionSpec block0{QStringLiteral("block0"),
                        {},
                        {},
                        QStringLiteral("先写块0：卡号随之改为文件中的（只有可改卡号的卡接受）")};

// What the plan refuses, refused before the port is opened; the findings the options allow
// are said as allowed.
std::optional<QString> refusal(Invocation &invocation, const RestorePlan &plan)
{
    using Kind = RestorePlan::Finding::Kind;
    CliOutput &out = invocation.out;
    if (const RestorePlan::Finding *bad = plan.find({Kind::BlockingTrailer, Kind::NoBlock0})) {
        out.result().insert(QStringLiteral("block"), bad->block);
        return bad->line;
    }
    if (const RestorePlan::Finding *problem = plan.find({Kind::Block0Problem})) {
        if (!invocation.line.isSet(options::force.name)) {
            out.result().insert(QStringLiteral("block"), 0);
            return text::block0Refused.arg(problem->line.chopped(1));
        }
        StderrConsole::print(text::block0Forced.arg(problem->line.chopped(1)));
    }
    if (const RestorePlan::Finding *fixed = plan.find({Kind::PermanentTrailer});
        fixed && !invocation.line.isSet(options::allowPermanent.name)) {
        out.result().insert(QStringLiteral("block"), fixed->block);
        invocation.console.appendLog(fixed->line);
        out.fail(CliOutput::Code::badFile, fixed->line);
        return text::permanentBlock;
    }
    return std::nullopt;
}

int report(CliOutput &out, const WholeCard &whole, const WholeCard::RestoreResult &restored)
{
    static const char *const block0Names[] = {nullptr, "written", "refused", "failed"};
    if (restored.block0 != WholeCard::Block0::NotAsked)
        out.result().insert(QStringLiteral("block0"),
                            QLatin1String(block0Names[int(restored.block0)]));
    out.result().insert(QStringLiteral("sectorsWritten"), restored.sectorsWritten);
    out.result().insert(QStringLiteral("blocksWritten"), restored.blocksWritten);
    if (restored.failedBlock >= 0)
        out.result().insert(QStringLiteral("block"), restored.failedBlock);
    QJsonArray skippedBlocks;
    QStringList names;
    for (const int block : restored.skippedBlocks) {
        skippedBlocks.append(block);
        names.append(QString::number(block));
    }
    out.result().insert(QStringLiteral("skippedBlocks"), skippedBlocks);
    if (restored.complete())
        return CliOutput::ExitOk;
    if (restored.outcome != CardOutcome::Done)
        return out.cardFailed(restored.outcome, whole.problem(), restored.lineFailed);
    // All it could write is written; what it could not is not a success. Without a block
    // skipped, it was block 0, which the card layer has said why already.
    if (names.isEmpty()) {
        out.fail(CliOutput::Code::refused, whole.problem());
        return CliOutput::ExitRefused;
    }
    const QString message = text::skipped.arg(names.size()).arg(names.join(QStringLiteral("、")));
    StderrConsole::print(message);
    out.fail(CliOutput::Code::incomplete, whole.problem().isEmpty() ? message : whole.problem());
    return CliOutput::ExitRefused;
}

} // namespace

Command restore()
{
    Command command;
    command.name = QStringLiteral("restore");
    command.arguments = QStringLiteral("FILE");
    command.minArguments = command.maxArguments = 1;
    command.summary = QStringLiteral("把文件写回卡：有--trailers才写扇区尾块，有--block0才写块0");
    command.description = QStringLiteral(
            "把卡映像的数据块写回卡，每块读回核对。先核对卡号：卡不是文件中的卡时不写\n"
            "（--any-card仍写）。尾块只有--trailers才写，密码未知的尾块不写；会锁死扇区的控制位\n"
            "不写，使控制位再也不能改写的要--allow-permanent。块0只有--"
            "block0才写（可改卡号的卡）。FILE为-时从标准输入读，要用--format指出形式。");
    command.examples = {QStringLiteral("mifare-cli restore card.mfd"),
                        QStringLiteral("mifare-cli restore copy.mct --trailers --block0")};
    command.shared = Command::Reader | Command::Keys;
    command.options = {trailers,
                       anyCard,
                       options::allowPermanent,
                       options::zeroKeys,
                       block0,
                       options::force,
                       options::format};
    command.prepare = [](Invocation &invocation) -> std::optional<Action> {
        std::optional<CardImage> image = invocation.loadImage(invocation.arguments().at(0));
        if (!image)
            return std::nullopt;
        CliOutput &out = invocation.out;
        out.result().insert(QStringLiteral("file"), invocation.arguments().at(0));
        RestoreOptions restoring;
        restoring.trailers = invocation.line.isSet(trailers.name);
        restoring.anyCard = invocation.line.isSet(anyCard.name);
        restoring.permanentTrailers = invocation.line.isSet(options::allowPermanent.name);
        restoring.block0 = invocation.line.isSet(block0.name);
        restoring.force = invocation.line.isSet(options::force.name);
        if (const std::optional<QString> refused = refusal(invocation,
                                                           RestorePlan::make(*image, restoring)))
            return invocation.refuse(*refused, CliOutput::Code::badFile);
        return [&out, image = *image, restoring](CardRun &run) {
            return report(out, run.whole, run.whole.restore(image, restoring));
        };
    };
    return command;
}

} // namespace mifare::commands
