#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace mifare {

// An option of the command line: "--name" or "-c", a flag or one that takes a value
// ("--port PORT", "--port=PORT"); one that may be given more than once keeps every value.
struct OptionSpec
{
    QString name;
    QChar shortName;
    // Empty for a flag.
    QString valueName;
    QString help;

    bool takesValue() const { return !valueName.isEmpty(); }
};

// The arguments of one command as its own options read them: the options set, their values
// and the arguments left. A token that starts with "-" and a digit is an argument, a negative
// number for the command to judge; "--" ends the options.
class CommandLine
{
public:
    // Reads the arguments with the options of the command. takenBy() names the commands that
    // take an option this one does not, for the message; error gets the message on failure.
    static std::optional<CommandLine> parse(
            const QStringList &arguments,
            const QList<OptionSpec> &options,
            const std::function<QStringList(const QString &name)> &takenBy,
            QString &error);

    bool isSet(const QString &name) const { return m_values.contains(name); }
    // The last value given, or empty.
    QString value(const QString &name) const;
    QStringList values(const QString &name) const { return m_values.value(name); }
    const QStringList &positional() const { return m_positional; }

    // The names of the options as they are written on a command line.
    static QString written(const QString &name);

private:
    QMap<QString, QStringList> m_values;
    QStringList m_positional;
};

} // namespace mifare
