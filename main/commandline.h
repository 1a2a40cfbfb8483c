#pragma once

#include <QString>
#include <QStringList>

namespace mifare {

// The window's command line, read before anything needs a display: --help, --help-all and
// --version are answered, the options of Qt itself (-platform, -style, -display …) are let
// through to the application, and anything else is refused before the platform starts, so
// that a mistyped option says so in Chinese with or without a display.
namespace commandline {

enum class Action { Run, Help, HelpAll, Version, Refuse };

struct Outcome
{
    Action action = Action::Run;
    // What is wrong, for Refuse.
    QString message;
    // -v: the frames on the line on standard error; -q: nothing there but errors.
    bool verbose = false;
    bool quiet = false;
    // --workbench: the whole-card window alone, in place of the described window.
    bool workbench = false;
};

// The logging rules the outcome asks for; empty when it asks for none.
QString loggingRules(const Outcome &outcome);

// The arguments as the program got them, its own name first.
Outcome parse(const QStringList &arguments);

// The text of --help, and of --help-all with Qt's own options.
QString help(bool withQtOptions);
// The lines that follow a refusal.
QString refusal(const QString &message);

} // namespace commandline

} // namespace mifare
