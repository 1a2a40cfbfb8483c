#include "cli/commands/commands.h"

namespace mifare::commands {

const QList<Command> &all()
{
    static const QList<Command> table{
            info(),
            read(),
            write(),
            valueBlock(),
            keys(),
            setKeys(),
            downloadKey(),
            dump(),
            restore(),
            diff(),
            format(),
            uid(),
            issue(),
            show(),
            convert(),
    };
    return table;
}

} // namespace mifare::commands
