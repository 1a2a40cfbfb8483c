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

SaveHook &saveHook()
{
    static SaveHook instance;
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
    // In the font of the window that asks, which need not be the program's.
    box.setAttribute(Qt::WA_WindowPropagation);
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
    box.setAttribute(Qt::WA_WindowPropagation);
    QPushButton *yes = box.addButton(QStringLiteral("是(&Y)"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QStringLiteral("否(&N)"), QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

void setAskHook(AskHook newHook)
{
    askHook() = std::move(newHook);
}

SaveAnswer askToSave(QWidget *parent, const QString &question)
{
    if (saveHook())
        return saveHook()(question);
    QMessageBox box(QMessageBox::Question,
                    QStringLiteral("提示"),
                    question,
                    QMessageBox::NoButton,
                    parent);
    box.setAttribute(Qt::WA_WindowPropagation);
    QPushButton *save = box.addButton(QStringLiteral("保存(&S)"), QMessageBox::AcceptRole);
    QPushButton *discard = box.addButton(QStringLiteral("不保存(&D)"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save)
        return SaveAnswer::Save;
    return box.clickedButton() == discard ? SaveAnswer::Discard : SaveAnswer::Cancel;
}

void setSaveHook(SaveHook newHook)
{
    saveHook() = std::move(newHook);
}

} // namespace noticebox

} // namespace mifare
