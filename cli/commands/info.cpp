#include "cli/commands/commands.h"

#include "card/cardops.h"
#include "card/singleblock.h"
#include "text/hextext.h"

namespace mifare::commands {

namespace {
namespace text {
const QString cardType = QStringLiteral("卡类型：%1");
const QString serialNumber = QStringLiteral("序列号：%1");
} // namespace text
} // namespace

Command info()
{
    Command command;
    command.name = QStringLiteral("info");
    command.summary = QStringLiteral("寻卡，显示卡类型和序列号");
    command.description = QStringLiteral("寻卡，显示卡的类型和序列号（卡号）；不校验扇区。");
    command.examples = {QStringLiteral("mifare-cli --port /dev/ttyUSB0 info"),
                        QStringLiteral("mifare-cli --json info")};
    command.prepare = [](Invocation &invocation) -> std::optional<Action> {
        CliOutput &out = invocation.out;
        return [&out](CardRun &run) {
            CardIdentity found;
            if (const CardOutcome outcome = run.single.identify(found);
                outcome != CardOutcome::Done) {
                return out.cardFailed(outcome, run.single.problem());
            }
            const QString type = CardOps::cardTypeText(found.type);
            const QString serial = hextext::toHex(found.uid);
            out.result().insert(QStringLiteral("type"), type);
            out.result().insert(QStringLiteral("serial"), serial);
            out.printLine(text::cardType.arg(type));
            out.printLine(text::serialNumber.arg(serial));
            return int(CliOutput::ExitOk);
        };
    };
    return command;
}

} // namespace mifare::commands
