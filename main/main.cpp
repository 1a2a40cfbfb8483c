#include "card/keymemory.h"
#include "link/deviceserialport.h"
#include "link/eventlooppump.h"
#include "link/readerlink.h"
#include "link/terminationsignals.h"
#include "main/commandline.h"
#include "main/mainform.h"
#include "widgets/interfacefont.h"
#include "widgets/operationguard.h"
#include "workbench/workbenchwindow.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>

#include <cstdio>
#include <functional>

namespace {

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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("mifare-rw"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MIFARE_RW_VERSION));

    // Every option and argument is looked at before anything needs a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const mifare::commandline::Outcome outcome = mifare::commandline::parse(arguments);
    switch (outcome.action) {
    case mifare::commandline::Action::Run:
        break;
    case mifare::commandline::Action::Help:
    case mifare::commandline::Action::HelpAll:
        std::fputs(mifare::commandline::help(outcome.action == mifare::commandline::Action::HelpAll)
                           .toUtf8()
                           .constData(),
                   stdout);
        return 0;
    case mifare::commandline::Action::Version:
        std::printf("mifare-rw %s\n", MIFARE_RW_VERSION);
        return 0;
    case mifare::commandline::Action::Refuse:
        std::fputs(mifare::commandline::refusal(outcome.message).toUtf8().constData(), stderr);
        return 2;
    }

    if (const QString rules = mifare::commandline::loggingRules(outcome); !rules.isEmpty())
        QLoggingCategory::setFilterRules(rules);
    QApplication app(argc, argv);
    speakChinese(app);
    mifare::DeviceSerialPort port;
    mifare::EventLoopPump pump;
    mifare::TerminationSignals termination;
    // Asked to end (a logout, kill, Ctrl+C in the terminal): close as the close button does, so
    // that a wait in progress ends and the port and its lock file are let go. A box waiting
    // for its OK is closed first.
    const auto closeOnSignal = [&termination](QWidget &window, const std::function<void()> &close) {
        QObject::connect(&termination,
                         &mifare::TerminationSignals::received,
                         &window,
                         [&window, close] {
                             for (int boxes = 0; boxes < 8; ++boxes) {
                                 QWidget *modal = QApplication::activeModalWidget();
                                 if (!modal || modal == &window)
                                     break;
                                 modal->close();
                             }
                             close();
                         });
    };

    if (outcome.workbench) {
        // The workbench alone follows the desktop's font and owns the port itself.
        QApplication::setApplicationName(QStringLiteral("Mifare 整卡工具"));
        QGuiApplication::setDesktopFileName(QStringLiteral("mifare-rw-workbench"));
        mifare::ReaderLink link(port, pump);
        mifare::OperationGuard guard;
        mifare::KeyMemory memory;
        mifare::WorkbenchWindow workbench({link, guard, memory, nullptr, true});
        closeOnSignal(workbench, [&workbench] { workbench.closeNow(); });
        workbench.show();
        return app.exec();
    }

    QApplication::setApplicationName(QStringLiteral("Mifare 读写器"));
    QApplication::setFont(mifare::interfaceFont());
    mifare::TMainForm form(port, pump);
    closeOnSignal(form, [&form] { form.close(); });
    form.show();
    return app.exec();
}
