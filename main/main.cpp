#include "link/deviceserialport.h"
#include "link/eventlooppump.h"
#include "link/terminationsignals.h"
#include "main/mainform.h"
#include "widgets/interfacefont.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

namespace text {
const QString description = QStringLiteral(
        "Mifare 读写器：串口上的 MIFARE Classic 读写器。\n"
        "\n"
        "环境变量：\n"
        "  MIFARE_RW_COM1 … MIFARE_RW_COM4\n"
        "      选项页的端口 COM1 到 COM4 打开的设备，例如 MIFARE_RW_COM1=/dev/ttyUSB0；\n"
        "      未设置时为 /dev/ttyS0 到 /dev/ttyS3。");
} // namespace text

// The window speaks Chinese whatever the system's language is; so do the parts Qt draws itself:
// the file dialogs, an edit's menu, the buttons of a box.
void speakChinese(QCoreApplication &app)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    for (const char *catalog : {"qtbase", "qtserialport"}) {
        auto *translator = new QTranslator(&app);
        if (translator->load(chinese, QLatin1String(catalog), QStringLiteral("_"), folder))
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    }
}

void describe(QCommandLineParser &parser)
{
    parser.setApplicationDescription(text::description);
    parser.addHelpOption();
    parser.addVersionOption();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("mifare-rw"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MIFARE_RW_VERSION));

    // Help and version are answered before anything needs a display.
    {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments.append(QString::fromLocal8Bit(argv[i]));
        QCommandLineParser parser;
        describe(parser);
        parser.parse(arguments);
        const bool helpAll = parser.isSet(QStringLiteral("help-all"));
        if (helpAll || parser.isSet(QStringLiteral("help"))
            || parser.isSet(QStringLiteral("version"))) {
            QCoreApplication console(argc, argv);
            if (helpAll)
                parser.process(console);
            if (parser.isSet(QStringLiteral("help")))
                parser.showHelp();
            parser.showVersion();
        }
    }

    QApplication app(argc, argv);
    // What is left once Qt has taken its own options (-platform, -style ...).
    QCommandLineParser parser;
    describe(parser);
    parser.process(app);

    QApplication::setApplicationName(QStringLiteral("Mifare 读写器"));
    speakChinese(app);
    QApplication::setFont(mifare::interfaceFont());

    mifare::DeviceSerialPort port;
    mifare::EventLoopPump pump;
    mifare::TMainForm form(port, pump);
    // Asked to end (a logout, kill, Ctrl+C in the terminal): close as the close button does, so
    // that a wait in progress ends and the port and its lock file are let go. A box waiting
    // for its OK is closed first.
    mifare::TerminationSignals termination;
    QObject::connect(&termination, &mifare::TerminationSignals::received, &form, [&form] {
        for (int boxes = 0; boxes < 8; ++boxes) {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || modal == &form)
                break;
            modal->close();
        }
        form.close();
    });
    form.show();
    return app.exec();
}
