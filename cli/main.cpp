// mifare-cli: the reader's operations from a command line, with no display.

#include "cli/cliprogram.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("mifare-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MIFARE_RW_VERSION));
    mifare::CliProgram program;
    return program.run(QCoreApplication::arguments());
}
