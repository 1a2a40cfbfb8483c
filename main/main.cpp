#include "link/deviceserialport.h"
#include "link/eventlooppump.h"
#include "main/mainform.h"
#include "widgets/interfacefont.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    // The program takes no command line but this, answered before anything needs a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("mifare-rw %s\n", MIFARE_RW_VERSION);
            return 0;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mifare 读写器"));
    QApplication::setApplicationVersion(QStringLiteral(MIFARE_RW_VERSION));
    QApplication::setFont(mifare::interfaceFont());

    mifare::DeviceSerialPort port;
    mifare::EventLoopPump pump;
    mifare::TMainForm form(port, pump);
    form.show();
    return app.exec();
}
