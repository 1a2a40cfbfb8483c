#pragma once

#include "card/cardimage.h"
#include "card/cardjob.h"
#include "cli/commandline.h"
#include "cli/output.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace mifare {

class ReaderLink;
class SingleBlock;
struct Command;
class StderrConsole;
class WholeCard;

// What a command has to work with once the reader has answered the link test.
struct CardRun
{
    ReaderLink &link;
    CardSession &session;
    WholeCard &whole;
    SingleBlock &single;
    // What the jobs were set up with, for a job the command makes of its own.
    const CardJobSettings &settings;
};

// What a command does once the reader answers; it returns the exit status.
using Action = std::function<int(CardRun &run)>;

// What a command is given to make its action of: its own command line, read with the options
// it takes, and where to say what is wrong.
class Invocation
{
public:
    Invocation(const Command &command,
               const CommandLine &line,
               CliOutput &out,
               StderrConsole &console,
               CardJobSettings &settings)
        : command(command)
        , line(line)
        , out(out)
        , console(console)
        , settings(settings)
    {}

    const Command &command;
    const CommandLine &line;
    CliOutput &out;
    StderrConsole &console;
    // The keys and how to try them, from the options; a command may add its own.
    CardJobSettings &settings;

    const QStringList &arguments() const { return line.positional(); }
    // Says what is wrong and gives no action: exit 2, with the code for scripts. An argument
    // that is wrong is said with the command's name, and its usage after it.
    std::nullopt_t refuse(const QString &message,
                          const QString &code = CliOutput::Code::badArguments);
    // The command did its work with no reader (a file shown, converted, compared with
    // another): no port is opened, and this is the exit status.
    std::nullopt_t done(int exit)
    {
        m_done = exit;
        return std::nullopt;
    }
    std::optional<int> doneExit() const { return m_done; }
    // A card image, with what the reader had to say about it on standard error: "-" is
    // standard input, in the form --format gives; a file in that form when it is given, else
    // as its content and name say.
    std::optional<CardImage> loadImage(const QString &path);
    // The same, where --format is the form of something else: read as its content says,
    // standard input too.
    std::optional<CardImage> loadImageByContent(const QString &path);
    // The form a card file is written in: --format, which "-" (standard output) needs, else
    // the name's extension; refused when neither gives a form that can be written.
    std::optional<CardImage::Format> outputFormat(const QString &path);
    // --format as given, or nothing when it is not; false, refused, when it names no form.
    bool formatGiven(std::optional<CardImage::Format> &format);
    // A decimal number within the range and nothing else: no sign, no blanks.
    static std::optional<int> number(const QString &text, int min, int max);
    // "A" or "B", in either case.
    static std::optional<KeyType> keyType(const QString &text);
    // A block number, 0 to 63.
    static std::optional<int> block(const QString &text);
    // Exactly as many hex pairs as the bytes.
    static bool hexBytes(const QString &text, quint8 *bytes, int count);

private:
    std::optional<CardImage> load(const QString &path, bool byContent);

    std::optional<int> m_done;
};

// One command of mifare-cli: its name, its arguments and options, its help, and what makes its
// action from what it is given (or says why not, and gives none).
struct Command
{
    // Which of the shared options a command takes besides its own and the general ones
    // (--json, --quiet, --verbose, --help).
    enum Shared {
        None = 0,
        Reader = 1, // --port, --timeout, --no-beep
        Keys = 2,   // --keys, --no-default-keys, --key-type
    };

    QString name;
    // As the usage line shows them: "FILE", "BLOCK HEX".
    QString arguments;
    int minArguments = 0;
    int maxArguments = 0;
    // One line for the list of commands.
    QString summary;
    // The command's own help, what it does in a few lines.
    QString description;
    QStringList examples;
    int shared = Reader;
    QList<OptionSpec> options;
    std::function<std::optional<Action>(Invocation &)> prepare;
};

} // namespace mifare
