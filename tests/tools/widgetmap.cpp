// widgetmap: where each named control of the window lies, as the program lays it out on this
// display with its fonts, so that a script can click the real program's controls by name.
// Prints "NAME X Y WIDTH HEIGHT" a line, in the coordinates of the window's client area, with
// "tab:N" for the tab of page N (0 to 7).

#include "formfixture.h"

#include <QApplication>
#include <QTabBar>
#include <QTabWidget>

#include <cstdio>

namespace {

void print(const QString &name, QPoint topLeft, QSize size)
{
    std::printf("%s %d %d %d %d\n",
                name.toUtf8().constData(),
                topLeft.x(),
                topLeft.y(),
                size.width(),
                size.height());
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    mifare::FormFixture fixture;
    mifare::TMainForm &form = *fixture.form;
    // Laid out and shown as the program is, but never on the screen.
    form.setAttribute(Qt::WA_DontShowOnScreen);
    form.show();
    QApplication::processEvents();

    QTabWidget *pages = form.PageControl1;
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        QApplication::processEvents();
        const QRect tab = pages->tabBar()->tabRect(i);
        print(QStringLiteral("tab:%1").arg(i),
              pages->tabBar()->mapTo(&form, tab.topLeft()),
              tab.size());
        const QList<QWidget *> controls = pages->widget(i)->findChildren<QWidget *>();
        for (QWidget *control : controls) {
            if (control->objectName().isEmpty() || !control->isVisibleTo(&form))
                continue;
            print(control->objectName(), control->mapTo(&form, QPoint()), control->size());
        }
    }
    return 0;
}
