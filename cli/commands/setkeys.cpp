#include "cli/commands/commands.h"
#include "cli/commands/options.h"

#include "card/cardtexts.h"
#include "card/singleblock.h"
#include "keys/trailer.h"
#include "protocol/accessrules.h"

namespace mifare::commands {

namespace {
namespace text {
// As the key page says them.
const QString badSector = QStringLiteral("扇区号应为0到15！");
const QString incomplete = QStringLiteral("请输入完整的密码/控制位！");
const QString badKeyA = QStringLiteral("请输入正确的KEYA！");
const QString badAccessBits = QStringLiteral("请输入正确的控制位！");
const QString badKeyB = QStringLiteral("请输入正确的KEYB！");
const QString permanentBlock = QStringLiteral(
        "控制位写入后，扇区的密码和控制位再也不能改写！（要写入请用--allow-permanent）");
} // namespace text

// The checks of the key page, in its order: the three lengths, key A, the access bits, key B,
// bits that would block the sector; then what only --allow-permanent allows.
std::optional<QString> refusal(const QStringList &arguments, bool permanent, Block &trailer)
{
    switch (trailer::build(arguments.at(1), arguments.at(2), arguments.at(3), trailer)) {
    case trailer::Check::Ok:
        break;
    case trailer::Check::Incomplete:
        return text::incomplete;
    case trailer::Check::BadKeyA:
        return text::badKeyA;
    case trailer::Check::BadAccessBits:
        return text::badAccessBits;
    case trailer::Check::BadKeyB:
        return text::badKeyB;
    case trailer::Check::BlocksSector:
        return cardtext::blocksSector;
    }
    if (accessrules::judgeTrailer(trailer::accessBits(trailer))
                == accessrules::TrailerVerdict::FixedForGood
        && !permanent)
        return text::permanentBlock;
    return std::nullopt;
}

} // namespace

Command setKeys()
{
    Command command;
    command.name = QStringLiteral("set-keys");
    command.arguments = QStringLiteral("SECTOR KEYA ACCESS KEYB");
    command.minArguments = command.maxArguments = 4;
    command.summary = QStringLiteral("修改卡密码：改写扇区尾块的密码A、控制位和密码B");
    command.description = QStringLiteral(
            "把扇区的尾块改写为新的密码A（12位十六进制数）、控制位（8位，含第9字节）和密码B，\n"
            "像修改卡密码页一样先核对：长度、密码A、控制位、密码B，控制位的各位与其反码不符时\n"
            "不写（写入将锁死扇区）；使控制位再也不能改写的要--allow-permanent才写。扇区像读块\n"
            "一样打开；写入后读回，再用新的密码A打开扇区。");
    command.examples = {QStringLiteral("mifare-cli set-keys 1 A0A1A2A3A4A5 FF078069 B0B1B2B3B4B5"),
                        QStringLiteral(
                                "mifare-cli --key A0A1A2A3A4A5 set-keys 1 FFFFFFFFFFFF FF078069 "
                                "FFFFFFFFFFFF")};
    command.shared = Command::Reader | Command::Keys;
    command.options = {options::allowPermanent};
    command.prepare = [](Invocation &invocation) -> std::optional<Action> {
        const QStringList &arguments = invocation.arguments();
        const std::optional<int> sector = Invocation::number(arguments.at(0),
                                                             0,
                                                             cardlayout::SectorCount - 1);
        if (!sector)
            return invocation.refuse(text::badSector);
        const bool permanent = invocation.line.isSet(options::allowPermanent.name);
        Block trailer{};
        if (const std::optional<QString> refused = refusal(arguments, permanent, trailer))
            return invocation.refuse(*refused);
        CliOutput &out = invocation.out;
        out.result().insert(QStringLiteral("sector"), *sector);
        out.result().insert(QStringLiteral("block"), cardlayout::trailerOf(*sector));
        return [&out, sector = *sector, trailer, permanent](CardRun &run) {
            const CardOutcome outcome = run.single.changeKeys(sector, trailer, permanent);
            return outcome == CardOutcome::Done ? int(CliOutput::ExitOk)
                                                : out.cardFailed(outcome, run.single.problem());
        };
    };
    return command;
}

} // namespace mifare::commands
