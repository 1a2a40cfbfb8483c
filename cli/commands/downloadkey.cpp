#include "cli/commands/commands.h"

#include "cli/stderrconsole.h"
#include "keys/keydownload.h"
#include "link/readerlink.h"

namespace mifare::commands {

namespace {
namespace text {
const QString badSector = QStringLiteral("扇区号应为0到15！");
const QString badKeyType = QStringLiteral("密码类型应为A或B！");
} // namespace text
} // namespace

Command downloadKey()
{
    Command command;
    command.name = QStringLiteral("download-key");
    command.arguments = QStringLiteral("SECTOR A|B KEY");
    command.minArguments = command.maxArguments = 3;
    command.summary = QStringLiteral("把扇区的密码A或B下载到读写器");
    command.description = QStringLiteral(
            "把一个扇区的密码A或密码B（12位十六进制数）下载到读写器中，供读写器中的密码校验用。");
    command.examples = {QStringLiteral("mifare-cli download-key 1 A A0A1A2A3A4A5"),
                        QStringLiteral("mifare-cli download-key 15 B FFFFFFFFFFFF")};
    command.prepare = [](Invocation &invocation) -> std::optional<Action> {
        const QStringList &arguments = invocation.arguments();
        const std::optional<int> sector = Invocation::number(arguments.at(0),
                                                             0,
                                                             cardlayout::SectorCount - 1);
        if (!sector)
            return invocation.refuse(text::badSector);
        const std::optional<KeyType> keyType = Invocation::keyType(arguments.at(1));
        if (!keyType)
            return invocation.refuse(text::badKeyType);
        DownloadEntries entries{};
        if (!ParseDownloadKey(*sector, true, arguments.at(2), entries, invocation.console)) {
            invocation.out.fail(CliOutput::Code::badArguments, invocation.console.lastMessage());
            return std::nullopt;
        }
        CliOutput &out = invocation.out;
        StderrConsole &console = invocation.console;
        out.result().insert(QStringLiteral("sector"), *sector);
        out.result().insert(QStringLiteral("keyType"),
                            *keyType == KeyType::A ? QStringLiteral("A") : QStringLiteral("B"));
        return [&out, &console, keyType = quint8(*keyType), entries](CardRun &run) {
            if (SendDownloadEntries(run.link, console, keyType, entries))
                return int(CliOutput::ExitOk);
            // No reply, or one the line spoilt, says nothing about the key: the reader fell
            // silent or the line failed, and a script should hear that rather than a refusal.
            out.fail(ReaderLink::isLineFailure(run.link.lastResult()) ? CliOutput::Code::link
                                                                      : CliOutput::Code::refused,
                     console.lastMessage());
            return int(CliOutput::ExitRefused);
        };
    };
    return command;
}

} // namespace mifare::commands
