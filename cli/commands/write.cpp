#include "cli/commands/commands.h"
#include "cli/commands/options.h"

#include "card/block0.h"
#include "card/cardtexts.h"
#include "card/singleblock.h"
#include "cli/stderrconsole.h"
#include "protocol/accessrules.h"
#include "text/hextext.h"

namespace mifare::commands {

namespace {
namespace text {
const QString badBlock = QStringLiteral("块号应为0到63！");
const QString permanentBlock = QStringLiteral(
        "控制位写入后，扇区的密码和控制位再也不能改写！（要写入请用--allow-permanent）");
const QString block0Refused = QStringLiteral(
        "%1！（用--force仍要写入：可改卡号的卡写入后将再也寻不到）");
const QString block0Forced = QStringLiteral("%1：按--force写入，可改卡号的卡写入后将再也寻不到！");
} // namespace text

// What the block would do to the card, found out before anything is sent: a message when it is
// refused.
std::optional<QString> refusal(Invocation &invocation, int block, const Block &data)
{
    if (cardlayout::isTrailer(block)) {
        switch (accessrules::judgeTrailer(trailer::accessBits(data))) {
        case accessrules::TrailerVerdict::BlocksSector:
            return cardtext::blocksSector;
        case accessrules::TrailerVerdict::FixedForGood:
            if (!invocation.line.isSet(options::allowPermanent.name))
                return text::permanentBlock;
            break;
        case accessrules::TrailerVerdict::Changeable:
            break;
        }
    }
    if (block == 0) {
        if (const std::optional<QString> problem = block0::problem(data)) {
            if (!invocation.line.isSet(options::force.name))
                return text::block0Refused.arg(*problem);
            StderrConsole::print(text::block0Forced.arg(*problem));
        }
    }
    return std::nullopt;
}

} // namespace

Command write()
{
    Command command;
    command.name = QStringLiteral("write");
    command.arguments = QStringLiteral("BLOCK HEX");
    command.minArguments = command.maxArguments = 2;
    command.summary = QStringLiteral("写数据块，HEX为32位十六进制数");
    command.description = QStringLiteral(
            "把32位十六进制数写入一个块，扇区像读块一样打开。尾块的控制位先核对：会锁死扇区的\n"
            "不写；使控制位再也不能改写的要--allow-permanent才写。块0只有可改卡号的卡接受，\n"
            "校验字节、SAK和ATQA不符的要--force才写。");
    command.examples = {QStringLiteral("mifare-cli write 5 00112233445566778899AABBCCDDEEFF"),
                        QStringLiteral("mifare-cli write 7 FFFFFFFFFFFFFF078069FFFFFFFFFFFF")};
    command.shared = Command::Reader | Command::Keys;
    command.options = {options::allowPermanent, options::force};
    command.prepare = [](Invocation &invocation) -> std::optional<Action> {
        const std::optional<int> block = Invocation::number(invocation.arguments().at(0),
                                                            0,
                                                            cardlayout::BlockCount - 1);
        if (!block)
            return invocation.refuse(text::badBlock);
        CliOutput &out = invocation.out;
        out.result().insert(QStringLiteral("block"), *block);
        Block data{};
        const hextext::Parse parse = hextext::parsePairs(invocation.arguments().at(1),
                                                         data.data(),
                                                         int(data.size()));
        if (const std::optional<QString> notice = cardtext::parseNotice(parse,
                                                                        cardtext::Typed::Data))
            return invocation.refuse(*notice);
        if (const std::optional<QString> refused = refusal(invocation, *block, data))
            return invocation.refuse(*refused);
        const bool permanent = invocation.line.isSet(options::allowPermanent.name);
        return [&out, block = *block, data, permanent](CardRun &run) {
            const CardOutcome outcome = run.single.writeBlock(block, data, permanent);
            return outcome == CardOutcome::Done ? int(CliOutput::ExitOk)
                                                : out.cardFailed(outcome, run.single.problem());
        };
    };
    return command;
}

} // namespace mifare::commands
