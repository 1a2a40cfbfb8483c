#include "widgets/noticebox.h"

#include <QMessageBox>
#include <QPushButton>

namespace mifare {

namespace noticebox {

namespace {
Hook &hook()
{
    static Hook instance;
    return instance;
}

AskHook &askHook()
{
    static AskHook instance;
    return instance;
}
} // namespace

void show(QWidget *parent, const QString &text, const QString &detail)
{
    if (hook()) {
        hook()(text, detail);
        return;
    }
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), text, QMessageBox::Ok, parent);
    box.setInformativeText(detail);
    box.exec();
}

void setHook(Hook newHook)
{
    hook() = std::move(newHook);
}

bool ask(QWidget *parent, const QString &question)
{
    if (askHook())
        return askHook()(question);
    QMessageBox box(QMessageBox::Question,
                    QStringLiteral("提示"),
                    question,
                    QMessageBox::NoButton,
                    parent);
    QPushButton *yes = box.addButton(QStringLiteral("是(&Y)"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QStringLiteral("否(&N)"), QMessageBox::NoRole);
    box.setDefaultButton(no);
    // Escape or closing the box counts as "否", so it never confirms.
    box.setEscapeButton(no);
    box.exec();
    // The button itself is compared because exec() returns an opaque value for custom buttons. The
    // box owns both buttons, so the pointers hold until it goes out of scope.
    return box.clickedButton() == yes;
}

void setAskHook(AskHook newHook)
{
    askHook() = std::move(newHook);
}

} // namespace noticebox

} // namespace mifare
