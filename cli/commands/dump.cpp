#include "cli/commands/commands.h"

#include "cli/commands/options.h"

#include "card/dumpfile.h"
#include "card/wholecard.h"
#include "cli/keytable.h"
#include "cli/stderrconsole.h"

#include <QJsonArray>

namespace mifare::commands {

namespace {
namespace text {
const QString partialToOutput = QStringLiteral("--partial不能与-同用：标准输出只得到整张卡！");
const QString jsonToOutput = QStringLiteral("--json不能与写到标准输出（-）同用！");
const QString binaryToTerminal = QStringLiteral(
        "不把二进制卡映像写到终端：请重定向到文件或管道，或用--format mct！");
const QString notWritten = QStringLiteral("整卡读出不完整，没有写到标准输出！");
const QString notSaved = QStringLiteral("整卡读出不完整，未改动文件%1！");
const QString notSavedHint = QStringLiteral("（用--partial把已读出的部分另存为%1）");
const QString partialSaved = QStringLiteral("已读出的部分保存到%1");
} // namespace text

const OptionSpec partial{QStringLiteral("partial"),
                         {},
                         {},
                         QStringLiteral("读不全时，把已读出的部分另存为同名的.partial.mct文件")};

void report(CliOutput &out, const WholeCard::DumpResult &dumped)
{
    out.result().insert(QStringLiteral("sectorsRead"), dumped.sectorsRead);
    QJsonArray unread;
    for (const int sector : dumped.unreadSectors)
        unread.append(sector);
    out.result().insert(QStringLiteral("unreadSectors"), unread);
    QJsonArray unknownKeys;
    for (const WholeCard::UnknownKeys &unknown : dumped.unknownKeys) {
        QJsonArray which;
        if (unknown.keyA)
            which.append(QStringLiteral("A"));
        if (unknown.keyB)
            which.append(QStringLiteral("B"));
        unknownKeys.append(QJsonObject{{QStringLiteral("sector"), unknown.sector},
                                       {QStringLiteral("keys"), which}});
    }
    out.result().insert(QStringLiteral("unknownKeys"), unknownKeys);
    out.result().insert(QStringLiteral("keys"),
                        keytable::json(keytable::rowsOf(dumped.image, dumped.lineFailedSectors)));
}

// The whole card on standard output, or nothing at all.
int toOutput(CliOutput &out,
             CardImage::Format format,
             const WholeCard &whole,
             const WholeCard::DumpResult &dumped)
{
    if (dumped.complete())
        return out.write(dumped.image.toBytes(format)) ? int(CliOutput::ExitOk)
                                                       : int(CliOutput::ExitRefused);
    const int exit = out.cardFailed(dumped.outcome,
                                    whole.problem(),
                                    !dumped.lineFailedSectors.isEmpty());
    StderrConsole::print(text::notWritten);
    return exit;
}

int save(CliOutput &out,
         const DumpFile &file,
         bool keepPart,
         const WholeCard &whole,
         const WholeCard::DumpResult &dumped)
{
    const DumpFile::Saved saved = file.save(dumped, [keepPart] { return keepPart; });
    if (saved.kept == DumpFile::Kept::Whole)
        return CliOutput::ExitOk;
    if (saved.kept == DumpFile::Kept::Failed) {
        StderrConsole::print(saved.error);
        out.fail(CliOutput::Code::badFile, saved.error);
        return CliOutput::ExitBadArguments;
    }
    const int exit = out.cardFailed(dumped.outcome,
                                    whole.problem(),
                                    !dumped.lineFailedSectors.isEmpty());
    StderrConsole::print(text::notSaved.arg(file.path())
                         + (keepPart ? QString() : text::notSavedHint.arg(file.partialPath())));
    if (saved.kept == DumpFile::Kept::Part) {
        StderrConsole::print(text::partialSaved.arg(file.partialPath()));
        out.result().insert(QStringLiteral("partialFile"), file.partialPath());
    } else if (!saved.error.isEmpty()) {
        StderrConsole::print(saved.error);
    }
    return exit;
}

} // namespace

Command dump()
{
    Command command;
    command.name = QStringLiteral("dump");
    command.arguments = QStringLiteral("FILE");
    command.minArguments = command.maxArguments = 1;
    command.summary = QStringLiteral("整卡读出到文件（-为标准输出）；读不全时不改动文件");
    command.description = QStringLiteral(
            "读出每个有密码能打开的扇区，写入文件：形式由扩展名定。只有读全了整张卡才写入文件\n"
            "（先写在旁边，再换上）；读不全时文件保持原样，--partial把已读出的部分另存为\n"
            "FILE.partial.mct。卡隐藏而谁也没找到的密码在.mct中为------------，在.json中为null。\n"
            "FILE为-时写到标准输出（要用--format指出形式），也只在读全了整张卡时。--json的结果\n"
            "列出每个扇区的密码（keys）。");
    command.examples = {QStringLiteral("mifare-cli --keys keys.txt dump card.mct --partial"),
                        QStringLiteral("mifare-cli dump - --format mct | mifare-cli restore - "
                                       "--format mct --any-card")};
    command.shared = Command::Reader | Command::Keys;
    command.options = {partial, options::format};
    command.prepare = [](Invocation &invocation) -> std::optional<Action> {
        const QString path = invocation.arguments().at(0);
        const std::optional<CardImage::Format> format = invocation.outputFormat(path);
        if (!format)
            return std::nullopt;
        const bool keepPart = invocation.line.isSet(partial.name);
        CliOutput &out = invocation.out;
        if (path == QLatin1String("-")) {
            if (keepPart)
                return invocation.refuse(text::partialToOutput);
            if (out.json())
                return invocation.refuse(text::jsonToOutput);
            if (*format == CardImage::Format::Binary && CliOutput::toTerminal())
                return invocation.refuse(text::binaryToTerminal);
            return [&out, format = *format](CardRun &run) {
                return toOutput(out, format, run.whole, run.whole.dump());
            };
        }
        DumpFile file(path);
        file.setFormat(*format);
        // Found out now, not after the whole card was read.
        if (const std::optional<QString> problem = file.problem(keepPart))
            return invocation.refuse(*problem, CliOutput::Code::badFile);
        out.result().insert(QStringLiteral("file"), file.path());
        return [&out, file, keepPart](CardRun &run) {
            const WholeCard::DumpResult dumped = run.whole.dump();
            report(out, dumped);
            return save(out, file, keepPart, run.whole, dumped);
        };
    };
    return command;
}

} // namespace mifare::commands
