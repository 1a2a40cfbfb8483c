#pragma once

#include "cli/command.h"

#include <QString>

// What mifare-cli's help says: of all commands, and of one.
namespace mifare::help {

QString general();
QString of(const Command &command);
// The command's name and arguments, as its usage line shows them.
QString usageOf(const Command &command);
// The line that follows a refusal of the command's arguments: its usage, and how to get its
// help.
QString usageLine(const Command &command);

} // namespace mifare::help
