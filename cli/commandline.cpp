#include "cli/commandline.h"

namespace mifare {

namespace {
namespace text {
const QString unknownOption = QStringLiteral("未知选项：%1！");
const QString onlyFor = QStringLiteral("%1只用于%2！");
const QString notFor = QStringLiteral("%1不用于这个命令！");
const QString missingValue = QStringLiteral("选项%1缺少值！");
const QString flagWithValue = QStringLiteral("选项%1不带值！");
} // namespace text

bool isNumber(const QString &token)
{
    return token.size() > 1 && token.at(0) == QLatin1Char('-') && token.at(1).isDigit();
}

} // namespace

QString CommandLine::written(const QString &name)
{
    return (name.size() == 1 ? QLatin1String("-") : QLatin1String("--")) + name;
}

QString CommandLine::value(const QString &name) const
{
    const QStringList given = m_values.value(name);
    return given.isEmpty() ? QString() : given.constLast();
}

std::optional<CommandLine> CommandLine::parse(
        const QStringList &arguments,
        const QList<OptionSpec> &options,
        const std::function<QStringList(const QString &name)> &takenBy,
        QString &error)
{
    CommandLine line;
    const auto find = [&options](const QString &name) -> const OptionSpec * {
        for (const OptionSpec &option : options) {
            if (option.name == name || (name.size() == 1 && option.shortName == name.at(0)))
                return &option;
        }
        return nullptr;
    };
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &token = arguments.at(i);
        if (optionsEnded || !token.startsWith(QLatin1Char('-')) || token == QLatin1String("-")
            || isNumber(token)) {
            line.m_positional.append(token);
            continue;
        }
        if (token == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        const bool longForm = token.startsWith(QLatin1String("--"));
        QString name = token.mid(longForm ? 2 : 1);
        std::optional<QString> inlineValue;
        if (const qsizetype equals = name.indexOf(QLatin1Char('=')); longForm && equals >= 0) {
            inlineValue = name.mid(equals + 1);
            name.truncate(equals);
        }
        const OptionSpec *option = find(name);
        if (!option) {
            const QStringList others = takenBy(name);
            const QString given = token.section(QLatin1Char('='), 0, 0);
            // Named where a few take it; an option most commands take is simply not this one's.
            error = others.isEmpty() ? text::unknownOption.arg(given)
                    : others.size() > 3
                            ? text::notFor.arg(given)
                            : text::onlyFor.arg(given, others.join(QStringLiteral("和")));
            return std::nullopt;
        }
        if (!option->takesValue()) {
            if (inlineValue) {
                error = text::flagWithValue.arg(written(option->name));
                return std::nullopt;
            }
            line.m_values[option->name];
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= arguments.size()) {
                error = text::missingValue.arg(written(option->name));
                return std::nullopt;
            }
            inlineValue = arguments.at(++i);
        }
        line.m_values[option->name].append(*inlineValue);
    }
    return line;
}

} // namespace mifare
