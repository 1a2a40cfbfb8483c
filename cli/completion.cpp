#include "cli/completion.h"

#include "cli/cliprogram.h"
#include "cli/commands/commands.h"
#include "cli/commands/options.h"

#include <QSet>

namespace mifare::completion {

namespace {

// What a bash script's words may hold: the names of commands and options are plain.
QString words(const QStringList &list)
{
    return list.join(QLatin1Char(' '));
}

QStringList written(const QList<OptionSpec> &options)
{
    QStringList names;
    for (const OptionSpec &option : options) {
        names.append(CommandLine::written(option.name));
        if (!option.shortName.isNull())
            names.append(QLatin1Char('-') + option.shortName);
    }
    return names;
}

// The arguments that name card files: a command's FILE, IN and OUT, TEMPLATE.
bool takesCardFiles(const Command &command)
{
    static const QStringList names{QStringLiteral("FILE"),
                                   QStringLiteral("FILE2"),
                                   QStringLiteral("IN"),
                                   QStringLiteral("OUT"),
                                   QStringLiteral("TEMPLATE")};
    const QStringList arguments = command.arguments.split(QLatin1Char(' '));
    return std::any_of(arguments.begin(), arguments.end(), [](const QString &argument) {
        return names.contains(QString(argument).remove(QLatin1Char('[')).remove(QLatin1Char(']')));
    });
}

const char *const script
        = R"(# bash completion for mifare-cli, made from its table of commands (mifare-cli %1).

_mifare_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local commands="%2"
    local with_value="%3"
    local file_values="%4"
    # The command is the first word that is neither an option nor an option's value.
    local i command= arguments=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        local word=${COMP_WORDS[i]}
        if [[ " $with_value " == *" ${word%%=*} "* && $word != *=* ]]; then
            ((i++))
        elif [[ $word == -?* ]]; then
            :
        elif [[ -z $command ]]; then
            command=$word
        else
            ((arguments++))
        fi
    done

    COMPREPLY=()
    if [[ " $with_value " == *" $prev "* ]]; then
        case $prev in
        --port)
            COMPREPLY=($(compgen -W "COM1 COM2 COM3 COM4" -- "$cur")
                       $(compgen -f -X '!/dev/tty*' -- "${cur:-/dev/tty}"))
            ;;
        --format)
            COMPREPLY=($(compgen -W "mct mfd eml json" -- "$cur"))
            ;;
        --key-type)
            COMPREPLY=($(compgen -W "A B" -- "$cur"))
            ;;
        *)
            if [[ " $file_values " == *" $prev "* ]]; then
                local IFS=$'\n'
                compopt -o filenames 2>/dev/null
                COMPREPLY=($(compgen -f -- "$cur"))
            fi
            ;;
        esac
        return 0
    fi

    if [[ $cur == -* ]]; then
        local options
        case $command in
%5
        *) options="%6" ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return 0
    fi

    case $command in
    "")
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        ;;
    help)
        ((arguments == 0)) && COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        ;;
    value)
        ((arguments == 1)) && COMPREPLY=($(compgen -W "get init inc dec copy" -- "$cur"))
        ;;
    %7)
        # Card files by their suffix, and the folders that may hold them.
        local only='!*.@([mM][fF][dD]|[bB][iI][nN]|[dD][uU][mM][pP]|[mM][cC][tT]|[eE][mM][lL]|[jJ][sS][oO][nN]|[nN][fF][cC])'
        local extglob IFS=$'\n'
        extglob=$(shopt -p extglob)
        shopt -s extglob
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -X "$only" -- "$cur") $(compgen -d -- "$cur"))
        eval "$extglob"
        ;;
    esac
    return 0
}
complete -F _mifare_cli mifare-cli
)";

} // namespace

QString bashScript()
{
    QStringList commandNames;
    QStringList cardFileCommands;
    QList<OptionSpec> everyOption = options::general + options::reader + options::keyOptions;
    QString perCommand;
    for (const Command &command : commands::all()) {
        commandNames.append(command.name);
        if (takesCardFiles(command))
            cardFileCommands.append(command.name);
        everyOption += command.options;
        perCommand += QStringLiteral("        %1) options=\"%2\" ;;\n")
                              .arg(command.name, words(written(CliProgram::optionsOf(command))));
    }
    commandNames.append(QStringLiteral("help"));
    QStringList withValue;
    QStringList fileValues;
    QSet<QString> seen;
    QStringList all;
    for (const OptionSpec &option : std::as_const(everyOption)) {
        if (seen.contains(option.name))
            continue;
        seen.insert(option.name);
        all += written({option});
        if (!option.takesValue())
            continue;
        withValue.append(CommandLine::written(option.name));
        if (option.valueName == QLatin1String("FILE"))
            fileValues.append(CommandLine::written(option.name));
    }
    perCommand.chop(1);
    return QString::fromUtf8(script).arg(QStringLiteral(MIFARE_RW_VERSION),
                                         words(commandNames),
                                         words(withValue),
                                         words(fileValues),
                                         perCommand,
                                         words(all),
                                         cardFileCommands.join(QLatin1Char('|')));
}

} // namespace mifare::completion
