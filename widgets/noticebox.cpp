#include "widgets/noticebox.h"

#include <QMessageBox>

namespace mifare {

namespace noticebox {

namespace {
Hook &hook()
{
    static Hook instance;
    return instance;
}
} // namespace

void show(QWidget *parent, const QString &text)
{
    if (hook()) {
        hook()(text);
        return;
    }
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), text, QMessageBox::Ok, parent);
    box.exec();
}

void setHook(Hook newHook)
{
    hook() = std::move(newHook);
}

} // namespace noticebox

} // namespace mifare
