#include "cli/commands/commands.h"

#include "card/singleblock.h"
#include "text/hextext.h"

namespace mifare::commands {

namespace {
namespace text {
const QString badBlock = QStringLiteral("块号应为0到63！");
} // namespace text
} // namespace

Command read()
{
    Command command;
    command.name = QStringLiteral("read");
    command.arguments = QStringLiteral("BLOCK");
    command.minArguments = command.maxArguments = 1;
    command.summary = QStringLiteral("读数据块（0到63）");
    command.description = QStringLiteral(
            "读一个块，显示为32位十六进制数。块所在的扇区像整卡读出一样打开：先试密码A，\n"
            "已找到的密码、读写器中的密码、常用密码、--keys中的密码；都不对时再试密码B。");
    command.examples = {QStringLiteral("mifare-cli read 4"),
                        QStringLiteral("mifare-cli --keys keys.txt --json read 63")};
    command.shared = Command::Reader | Command::Keys;
    command.prepare = [](Invocation &invocation) -> std::optional<Action> {
        const std::optional<int> block = Invocation::number(invocation.arguments().at(0),
                                                            0,
                                                            cardlayout::BlockCount - 1);
        if (!block)
            return invocation.refuse(text::badBlock);
        CliOutput &out = invocation.out;
        out.result().insert(QStringLiteral("block"), *block);
        return [&out, block = *block](CardRun &run) {
            Block data{};
            const CardOutcome outcome = run.single.readBlock(block, data);
            if (outcome != CardOutcome::Done)
                return out.cardFailed(outcome, run.single.problem());
            out.result().insert(QStringLiteral("data"), hextext::toHex(data));
            out.printLine(hextext::toHex(data));
            return int(CliOutput::ExitOk);
        };
    };
    return command;
}

} // namespace mifare::commands
