#include "cli/help.h"

#include "cli/commands/commands.h"
#include "cli/commands/options.h"
#include "cli/stderrconsole.h"

namespace mifare::help {

namespace {

namespace text {
const QString helpHead = QStringLiteral("用法：mifare-cli [选项] 命令 [参数]\n\n命令：\n");
const QString helpCommand = QStringLiteral("help [命令]");
const QString helpSummary = QStringLiteral("显示帮助，或一个命令的用法、选项和例子");
const QString readerOptions = QStringLiteral("读写器的选项：");
const QString keyOptions = QStringLiteral("密码的选项（要打开扇区的命令）：");
const QString generalOptions = QStringLiteral("通用选项：");
const QString ownOptions = QStringLiteral("选项：");
const QString examples = QStringLiteral("例子：");
const QString usageLine = QStringLiteral(
        "用法：mifare-cli %1 [选项]（mifare-cli help %2 显示帮助）");
const QString helpTail = QStringLiteral(
        "每个扇区先试密码A：文件中该扇区尾块的密码（restore和diff）、已在别的扇区找到的密码、\n"
        "读写器中的密码、常用密码、密码文件中的密码；都不对时再试密码B。\n"
        "记录写到标准错误：在终端上，进度在一行中随时更新；写到管道或文件时只有结果和错误，\n"
        "没有进度；-q只有错误，-v另有每一行记录和线路上进出的每一帧。\n"
        "\n"
        "退出状态：0成功，1卡或读写器拒绝、通信失败或没有做完（diff：有不同），\n"
        "2参数或文件错误，3不能打开端口；被信号中断时为128加信号编号。\n");
} // namespace text

// Padded to the width a terminal gives it: a Chinese character takes two columns.
QString padded(const QString &text, int columns)
{
    return text + QString(std::max(0, columns - StderrConsole::columns(text)), QLatin1Char(' '));
}

QString optionLines(const QList<OptionSpec> &options)
{
    QString lines;
    for (const OptionSpec &option : options) {
        QString left = QStringLiteral("  ")
                       + (option.shortName.isNull() ? QString()
                                                    : QStringLiteral("-%1, ").arg(option.shortName))
                       + CommandLine::written(option.name);
        if (option.takesValue())
            left += QLatin1Char(' ') + option.valueName;
        const QString indent(22, QLatin1Char(' '));
        lines += padded(left, 21) + QLatin1Char(' ')
                 + QString(option.help).replace(QLatin1Char('\n'), QLatin1Char('\n') + indent)
                 + QLatin1Char('\n');
    }
    return lines;
}

} // namespace

QString usageOf(const Command &command)
{
    return (command.name + QLatin1Char(' ') + command.arguments).trimmed();
}

QString usageLine(const Command &command)
{
    return text::usageLine.arg(usageOf(command), command.name);
}

QString of(const Command &command)
{
    QString help = QStringLiteral("用法：mifare-cli %1 [选项]\n%2\n\n%3\n")
                           .arg(usageOf(command), command.summary, command.description);
    if (!command.options.isEmpty())
        help += QLatin1Char('\n') + text::ownOptions + QLatin1Char('\n')
                + optionLines(command.options);
    if (command.shared & Command::Reader)
        help += QLatin1Char('\n') + text::readerOptions + QLatin1Char('\n')
                + optionLines(options::reader);
    if (command.shared & Command::Keys)
        help += QLatin1Char('\n') + text::keyOptions + QLatin1Char('\n')
                + optionLines(options::keyOptions);
    help += QLatin1Char('\n') + text::generalOptions + QLatin1Char('\n')
            + optionLines(options::general);
    help += QLatin1Char('\n') + text::examples + QLatin1Char('\n');
    for (const QString &example : command.examples)
        help += QStringLiteral("  ") + example + QLatin1Char('\n');
    return help;
}

QString general()
{
    QString help = text::helpHead;
    // A usage too long for its column stands on a line of its own.
    const QString indent(31, QLatin1Char(' '));
    for (const Command &command : commands::all()) {
        const QString usage = usageOf(command);
        if (StderrConsole::columns(usage) > 28)
            help += QStringLiteral("  %1\n%2%3\n").arg(usage, indent, command.summary);
        else
            help += QStringLiteral("  %1 %2\n").arg(padded(usage, 28), command.summary);
    }
    help += QStringLiteral("  %1 %2\n").arg(padded(text::helpCommand, 28), text::helpSummary);
    help += QLatin1Char('\n') + text::readerOptions + QLatin1Char('\n')
            + optionLines(options::reader);
    help += QLatin1Char('\n') + text::keyOptions + QLatin1Char('\n')
            + optionLines(options::keyOptions);
    help += QLatin1Char('\n') + text::generalOptions + QLatin1Char('\n')
            + optionLines(options::general);
    return help + QLatin1Char('\n') + text::helpTail;
}

} // namespace mifare::help
