#include "cli/command.h"

#include "cardfile/cardfile.h"
#include "cli/commands/options.h"
#include "cli/help.h"
#include "cli/stderrconsole.h"
#include "text/hextext.h"

#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace mifare {

namespace {

namespace text {
const QString badFormat = QStringLiteral("--format应为mct、mfd、eml或json，不是%1！");
const QString formatForInput = QStringLiteral(
        "从标准输入（-）读卡映像时要用--format指出它的形式：mct、mfd、eml或json！");
const QString formatForOutput = QStringLiteral(
        "写到标准输出（-）时要用--format指出形式：mct、mfd、eml或json！");
const QString inputIsTerminal = QStringLiteral("标准输入是终端：卡映像要从管道或文件重定向来！");
const QString inputTooLarge = QStringLiteral("标准输入过大：超过1 MiB，不是卡映像！");
const QString inputFailed = QStringLiteral("不能读取标准输入！");
const QString fromInput = QStringLiteral("标准输入：%1");
const QString badFileType = QStringLiteral(
        "不能写入%1：请用扩展名.mfd、.bin、.dump（二进制）或.mct、.eml、.json（文本），"
        "或用--format指出形式！");
} // namespace text

struct FormName
{
    QLatin1String name;
    CardImage::Format format;
};

const FormName formNames[] = {
        {QLatin1String("mct"), CardImage::Format::Mct},
        {QLatin1String("mfd"), CardImage::Format::Binary},
        {QLatin1String("bin"), CardImage::Format::Binary},
        {QLatin1String("dump"), CardImage::Format::Binary},
        {QLatin1String("eml"), CardImage::Format::Eml},
        {QLatin1String("json"), CardImage::Format::Json},
};

bool inputIsTerminal()
{
#ifdef Q_OS_UNIX
    return ::isatty(STDIN_FILENO);
#else
    return false;
#endif
}

// All of standard input, up to one byte past the largest card file.
std::optional<QByteArray> standardInput(QString &error)
{
    QByteArray bytes;
    const qsizetype most = qsizetype(cardfile::MaxFileSize) + 1;
    char piece[1 << 16];
    while (bytes.size() < most) {
        const std::size_t read = std::fread(piece, 1, sizeof piece, stdin);
        if (read == 0)
            break;
        bytes.append(piece, qsizetype(read));
    }
    if (std::ferror(stdin)) {
        error = text::inputFailed;
        return std::nullopt;
    }
    if (bytes.size() >= most) {
        error = text::inputTooLarge;
        return std::nullopt;
    }
    return bytes;
}

} // namespace

std::nullopt_t Invocation::refuse(const QString &message, const QString &code)
{
    if (code == CliOutput::Code::badArguments) {
        StderrConsole::print(command.name + QStringLiteral("：") + message);
        StderrConsole::print(help::usageLine(command));
    } else {
        StderrConsole::print(message);
    }
    out.fail(code, message);
    return std::nullopt;
}

bool Invocation::formatGiven(std::optional<CardImage::Format> &format)
{
    format.reset();
    if (!line.isSet(options::format.name))
        return true;
    const QString given = line.value(options::format.name);
    for (const FormName &form : formNames) {
        if (given.compare(form.name, Qt::CaseInsensitive) == 0) {
            format = form.format;
            return true;
        }
    }
    refuse(text::badFormat.arg(given));
    return false;
}

std::optional<CardImage> Invocation::loadImage(const QString &path)
{
    return load(path, false);
}

std::optional<CardImage> Invocation::loadImageByContent(const QString &path)
{
    return load(path, true);
}

std::optional<CardImage> Invocation::load(const QString &path, bool byContent)
{
    std::optional<CardImage::Format> format;
    if (!byContent && !formatGiven(format))
        return std::nullopt;
    QString error;
    QStringList notes;
    CardImage::LoadOptions loading;
    loading.zeroKeysAreKeys = line.isSet(options::zeroKeys.name);
    std::optional<CardImage> image;
    if (path == QLatin1String("-")) {
        if (!format && !byContent)
            return refuse(text::formatForInput);
        if (inputIsTerminal())
            return refuse(text::inputIsTerminal);
        if (const std::optional<QByteArray> bytes = standardInput(error)) {
            image = format ? CardImage::parse(*bytes, *format, error, &notes, loading)
                           : CardImage::parse(*bytes, QString(), error, &notes, loading);
            if (!image)
                error = text::fromInput.arg(error);
        }
    } else if (format) {
        if (const std::optional<QByteArray> bytes = CardImage::readFile(path, error))
            image = CardImage::parse(*bytes, *format, error, &notes, loading);
    } else {
        image = CardImage::load(path, error, notes, loading);
    }
    if (!image)
        return refuse(error, CliOutput::Code::badFile);
    for (const QString &note : std::as_const(notes))
        console.appendLog(note);
    return image;
}

std::optional<CardImage::Format> Invocation::outputFormat(const QString &path)
{
    std::optional<CardImage::Format> format;
    if (!formatGiven(format))
        return std::nullopt;
    if (format)
        return format;
    if (path == QLatin1String("-"))
        return refuse(text::formatForOutput);
    const std::optional<CardImage::Format> named = CardImage::formatOf(path);
    if (!named || !CardImage::canWrite(*named))
        return refuse(text::badFileType.arg(path));
    return named;
}

std::optional<int> Invocation::number(const QString &text, int min, int max)
{
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    const int value = text.toInt();
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

std::optional<int> Invocation::block(const QString &text)
{
    return number(text, 0, cardlayout::BlockCount - 1);
}

bool Invocation::hexBytes(const QString &text, quint8 *bytes, int count)
{
    return hextext::parsePairs(text, bytes, count) == hextext::Parse::Ok;
}

std::optional<KeyType> Invocation::keyType(const QString &text)
{
    if (text.compare(QLatin1String("A"), Qt::CaseInsensitive) == 0)
        return KeyType::A;
    if (text.compare(QLatin1String("B"), Qt::CaseInsensitive) == 0)
        return KeyType::B;
    return std::nullopt;
}

} // namespace mifare
