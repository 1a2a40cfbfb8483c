#include "cli/commands/commands.h"

namespace mifare::commands {

const QList<Command> &all()
{
    static const QList<Command> table{
            info(),
            read(),
            write(),
            dump(),
            restore(),
            diff(),
            downloadKey(),
            issue(),
    };
    return table;
}

} // namespace mifare::commands
