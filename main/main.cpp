#include "link/qteventpump.h"
#include "link/qtserialport.h"
#include "main/mainform.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mifare 读写器"));

    QApplication::setFont(TMainForm::interfaceFont());

    QtSerialPort port;
    QtEventPump pump;
    TMainForm form(port, pump);
    form.show();
    return app.exec();
}
