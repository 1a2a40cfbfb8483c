#include "cli/commands/commands.h"

#include "card/filecheck.h"
#include "card/keyfile.h"
#include "card/wholecard.h"
#include "cli/keytable.h"
#include "cli/stderrconsole.h"

#include <QJsonArray>

namespace mifare::commands {

namespace {
namespace text {
const QString exported = QStringLiteral("密码已写入%1");
const QString exportedUnknown = QStringLiteral("密码已写入%1，未知的%2个密码写为000000000000");
const QString unopened = QStringLiteral("%1个扇区打不开：扇区%2！");
} // namespace text

const OptionSpec exportTo{QStringLiteral("export"),
                          {},
                          QStringLiteral("FILE"),
                          QStringLiteral(
                                  "把找到的密码写入密码文件：名字以.bin结尾的为二进制密码文件\n"
                                  "（-key.bin：各扇区的密码A，再各扇区的密码B），否则每行一个")};

QJsonArray numbers(const QList<int> &list)
{
    QJsonArray array;
    for (const int n : list)
        array.append(n);
    return array;
}

int report(CliOutput &out,
           StderrConsole &console,
           const WholeCard &whole,
           const WholeCard::KeysResult &found,
           const QString &exportPath)
{
    const QList<keytable::Row> rows = keytable::rowsOf(found);
    for (const QString &line : keytable::lines(rows))
        out.printLine(line);
    out.result().insert(QStringLiteral("sectors"), keytable::json(rows));
    out.result().insert(QStringLiteral("keysFound"), found.keysKnown());
    out.result().insert(QStringLiteral("unopenedSectors"), numbers(found.unopened));
    out.result().insert(QStringLiteral("lineFailedSectors"), numbers(found.lineFailedSectors));
    // What was found is kept even when not all was: it opens what it opens next time.
    if (!exportPath.isEmpty() && found.outcome != CardOutcome::NoCard) {
        if (const std::optional<QString> failed = keyfile::save(exportPath, found.cardKeys())) {
            StderrConsole::print(*failed);
            out.fail(CliOutput::Code::badFile, *failed);
            return CliOutput::ExitBadArguments;
        }
        const int unknown = 2 * cardlayout::SectorCount - found.keysKnown();
        console.appendLog(keyfile::binaryName(exportPath) && unknown > 0
                                  ? text::exportedUnknown.arg(exportPath).arg(unknown)
                                  : text::exported.arg(exportPath));
    }
    if (found.outcome != CardOutcome::Done)
        return out.cardFailed(found.outcome, whole.problem());
    QList<int> left = found.unopened + found.lineFailedSectors;
    if (left.isEmpty())
        return CliOutput::ExitOk;
    std::sort(left.begin(), left.end());
    QStringList names;
    for (const int sector : std::as_const(left))
        names.append(QString::number(sector));
    console.appendLog(text::unopened.arg(left.size()).arg(names.join(QStringLiteral("、"))));
    return out.cardFailed(found.outcome, whole.problem(), !found.lineFailedSectors.isEmpty());
}

} // namespace

Command keys()
{
    Command command;
    command.name = QStringLiteral("keys");
    command.summary = QStringLiteral("找出每个扇区的密码A和密码B，列成表");
    command.description = QStringLiteral(
            "像整卡读出一样找每个扇区的密码：先试密码A（已找到的、读写器中的、常用密码、--key、\n"
            "--keys中的），都不对时再试密码B；扇区打开后，卡隐藏的另一个密码在其余的密码中找，\n"
            "卡显示的密码B直接读出。只读尾块。每个扇区一行：扇区、密码A、密码B（未知的为“未知”）、"
            "\n"
            "打开扇区用的密码。--export把找到的密码写成密码文件，供以后的--keys用；二进制的\n"
            "-key.bin还记着每个密码属于哪个扇区，读出时每个扇区第一次就打开。\n"
            "有扇区打不开时退出状态为1。");
    command.examples = {QStringLiteral("mifare-cli --keys dictionary.txt keys"),
                        QStringLiteral("mifare-cli --key A0A1A2A3A4A5 keys --export card-key.bin")};
    command.shared = Command::Reader | Command::Keys;
    command.options = {exportTo};
    command.prepare = [](Invocation &invocation) -> std::optional<Action> {
        const QString exportPath = invocation.line.value(exportTo.name);
        // Found out now, not after every key was looked for.
        if (!exportPath.isEmpty()) {
            if (const std::optional<QString> problem = filecheck::outputProblem(exportPath))
                return invocation.refuse(*problem, CliOutput::Code::badFile);
            invocation.out.result().insert(QStringLiteral("file"), exportPath);
        }
        CliOutput &out = invocation.out;
        StderrConsole &console = invocation.console;
        return [&out, &console, exportPath](CardRun &run) {
            return report(out, console, run.whole, run.whole.findKeys(), exportPath);
        };
    };
    return command;
}

} // namespace mifare::commands
