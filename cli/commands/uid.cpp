#include "cli/commands/commands.h"
#include "cli/commands/options.h"

#include "card/block0.h"
#include "card/singleblock.h"
#include "text/hextext.h"

namespace mifare::commands {

namespace {
namespace text {
const QString badUid = QStringLiteral("卡号应为8位十六进制数，不是%1！");
} // namespace text
} // namespace

Command uid()
{
    Command command;
    command.name = QStringLiteral("uid");
    command.arguments = QStringLiteral("NEWUID");
    command.minArguments = command.maxArguments = 1;
    command.summary = QStringLiteral("改卡号（只有可改卡号的卡）：块0写入新卡号和校验字节");
    command.description = QStringLiteral(
            "读出卡的块0，换上新卡号（8位十六进制数）和它的校验字节，SAK、ATQA和厂商数据不变，\n"
            "像restore --block0一样核对后写入：SAK不是08或ATQA不是0400的块0要--force才写。\n"
            "写后读回，并用新卡号重新寻卡。只有可改卡号的卡（块0可用普通写命令写的）接受；\n"
            "普通的卡拒绝（“此卡的块0不可写！”），退出状态为1。");
    command.examples = {QStringLiteral("mifare-cli uid 11223344"),
                        QStringLiteral("mifare-cli --json uid 0A0B0C0D")};
    command.shared = Command::Reader | Command::Keys;
    command.options = {options::force};
    command.prepare = [](Invocation &invocation) -> std::optional<Action> {
        const QString given = invocation.arguments().at(0);
        Uid uid{};
        if (!Invocation::hexBytes(given, uid.data(), int(uid.size())))
            return invocation.refuse(text::badUid.arg(given));
        if (const std::optional<QString> problem = block0::uidProblem(uid))
            return invocation.refuse(*problem + QStringLiteral("！"));
        CliOutput &out = invocation.out;
        out.result().insert(QStringLiteral("serial"), hextext::toHex(uid));
        const bool force = invocation.line.isSet(options::force.name);
        return [&out, uid, force](CardRun &run) {
            const CardOutcome outcome = run.single.cloneUid(uid, force);
            if (outcome == CardOutcome::Done)
                return int(CliOutput::ExitOk);
            // The card's own block 0 would not survive: a refusal of the card's.
            return out.cardFailed(outcome == CardOutcome::BadImage ? CardOutcome::Failed : outcome,
                                  run.single.problem());
        };
    };
    return command;
}

} // namespace mifare::commands
