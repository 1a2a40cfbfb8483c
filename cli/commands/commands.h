#pragma once

#include "cli/command.h"

#include <QList>

namespace mifare::commands {

// Every command of mifare-cli, in the order the help lists them; one source file each.
const QList<Command> &all();

Command info();
Command read();
Command write();
Command valueBlock();
Command keys();
Command setKeys();
Command downloadKey();
Command dump();
Command restore();
Command diff();
Command format();
Command uid();
Command issue();
Command show();
Command convert();

} // namespace mifare::commands
