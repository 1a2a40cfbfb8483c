#include "cli/command.h"

#include "cli/commands/options.h"
#include "cli/stderrconsole.h"

namespace mifare {

std::nullopt_t Invocation::refuse(const QString &message, const QString &code)
{
    StderrConsole::print(message);
    out.fail(code, message);
    return std::nullopt;
}

std::optional<CardImage> Invocation::loadImage(const QString &path)
{
    QString error;
    QStringList notes;
    CardImage::LoadOptions loading;
    loading.zeroKeysAreKeys = line.isSet(options::zeroKeys.name);
    std::optional<CardImage> image = CardImage::load(path, error, notes, loading);
    if (!image)
        refuse(error, CliOutput::Code::badFile);
    for (const QString &note : std::as_const(notes))
        console.appendLog(note);
    return image;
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

std::optional<KeyType> Invocation::keyType(const QString &text)
{
    if (text.compare(QLatin1String("A"), Qt::CaseInsensitive) == 0)
        return KeyType::A;
    if (text.compare(QLatin1String("B"), Qt::CaseInsensitive) == 0)
        return KeyType::B;
    return std::nullopt;
}

} // namespace mifare
