// mifare-cli: the reader's operations from a command line, with no display.

#include "cli/cliprogram.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("mifare-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MIFARE_RW_VERSION));
    mifare::CliProgram program;
    QList<QByteArray> raw;
    for (int i = 0; i < argc; ++i)
        raw.append(QByteArray(argv[i]));
    program.setRawArguments(raw);
    return program.run(QCoreApplication::arguments());
}
