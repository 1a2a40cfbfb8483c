#include "cli/commands/commands.h"
#include "cli/commands/options.h"

#include "card/filecheck.h"
#include "cli/stderrconsole.h"

namespace mifare::commands {

namespace {
namespace text {
const QString written = QStringLiteral("已写入%1");
const QString binaryToTerminal = QStringLiteral(
        "不把二进制卡映像写到终端：请重定向到文件或管道，或用--format mct！");
const QString jsonAndOutput = QStringLiteral("--json不能与写到标准输出（-）同用！");
} // namespace text

QString formName(CardImage::Format format)
{
    switch (format) {
    case CardImage::Format::Binary:
        return QStringLiteral("mfd");
    case CardImage::Format::Mct:
        return QStringLiteral("mct");
    case CardImage::Format::Eml:
        return QStringLiteral("eml");
    case CardImage::Format::Json:
        return QStringLiteral("json");
    case CardImage::Format::Nfc:
        break;
    }
    return QStringLiteral("nfc");
}

} // namespace

Command convert()
{
    Command command;
    command.name = QStringLiteral("convert");
    command.arguments = QStringLiteral("IN OUT");
    command.minArguments = command.maxArguments = 2;
    command.summary = QStringLiteral("把卡映像转成另一种形式（不用读写器）");
    command.description = QStringLiteral(
            "读IN（任何能读的形式，由内容和扩展名定；-为标准输入），写成OUT的扩展名或--format\n"
            "给出的形式（OUT为-时写到标准输出，要--format）。二进制形式不能说“未知”：文件不知道的\n"
            "扇区写为64个0，未知的密码写为0；.mct和.json能说未知。先写在旁边，再换上。");
    command.examples = {QStringLiteral("mifare-cli convert card.mfd card.mct"),
                        QStringLiteral("mifare-cli convert card.json - --format eml")};
    command.shared = Command::None;
    command.options = {options::format, options::zeroKeys};
    command.prepare = [](Invocation &invocation) -> std::optional<Action> {
        const QString in = invocation.arguments().at(0);
        const QString out = invocation.arguments().at(1);
        const std::optional<CardImage::Format> format = invocation.outputFormat(out);
        if (!format)
            return std::nullopt;
        CliOutput &output = invocation.out;
        const bool toOutput = out == QLatin1String("-");
        if (toOutput && output.json())
            return invocation.refuse(text::jsonAndOutput);
        if (toOutput && *format == CardImage::Format::Binary && CliOutput::toTerminal())
            return invocation.refuse(text::binaryToTerminal);
        if (!toOutput) {
            if (const std::optional<QString> problem = filecheck::outputProblem(out))
                return invocation.refuse(*problem, CliOutput::Code::badFile);
        }
        const std::optional<CardImage> image = invocation.loadImageByContent(in);
        if (!image)
            return std::nullopt;
        output.result().insert(QStringLiteral("input"), in);
        output.result().insert(QStringLiteral("output"), out);
        output.result().insert(QStringLiteral("format"), formName(*format));
        if (toOutput) {
            output.write(image->toBytes(*format));
            return invocation.done(CliOutput::ExitOk);
        }
        QString error;
        if (!image->save(out, *format, error))
            return invocation.refuse(error, CliOutput::Code::badFile);
        invocation.console.appendLog(text::written.arg(out));
        return invocation.done(CliOutput::ExitOk);
    };
    return command;
}

} // namespace mifare::commands
