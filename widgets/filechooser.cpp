#include "widgets/filechooser.h"

#include <QFileDialog>
#include <QFileInfo>

#include <utility>

namespace mifare::filechooser {

namespace {
Hook &hook()
{
    static Hook installed;
    return installed;
}
} // namespace

QString choose(QWidget *parent,
               Mode mode,
               const QString &caption,
               const QString &filter,
               const QString &defaultSuffix)
{
    QString chosen;
    if (hook()) {
        chosen = hook()(mode, caption, filter);
    } else if (mode == Mode::Open) {
        chosen = QFileDialog::getOpenFileName(parent, caption, QString(), filter);
    } else if (defaultSuffix.isEmpty()) {
        chosen = QFileDialog::getSaveFileName(parent, caption, QString(), filter);
    } else {
        QFileDialog dialog(parent, caption, QString(), filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(defaultSuffix);
        if (dialog.exec() == QDialog::Accepted)
            chosen = dialog.selectedFiles().value(0);
    }
    // As the dialog completes a name, for a dialog that does not.
    if (mode == Mode::Save && !chosen.isEmpty() && !defaultSuffix.isEmpty()
        && QFileInfo(chosen).suffix().isEmpty()) {
        chosen += QLatin1Char('.') + defaultSuffix;
    }
    return chosen;
}

void setHook(Hook replacement)
{
    hook() = std::move(replacement);
}

} // namespace mifare::filechooser
