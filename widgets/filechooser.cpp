/*
 * Takes a path from the installed hook or, without one, from a file dialog. A name to save under
 * then gets its missing suffix, whichever of the two gave it, and because that changes the name,
 * the question about replacing a file is put again through noticebox.
 */
#include "widgets/filechooser.h"

#include "widgets/noticebox.h"

#include <QFileDialog>
#include <QFileInfo>

#include <utility>

namespace mifare::filechooser {

namespace {
namespace text {
const QString replace = QStringLiteral("%1已存在。\n要替换它吗？");
} // namespace text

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
    } else {
        // Built by hand because the static getSaveFileName has no parameter for a default suffix.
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
        // With the suffix "txt", "dump" becomes "dump.txt", while "dump.v1" stays as it is.
        // Refusing to replace looks like a cancel to the caller.
        chosen += QLatin1Char('.') + defaultSuffix;
        if (!mayReplace(parent, chosen))
            return QString();
    }
    return chosen;
}

bool mayReplace(QWidget *parent, const QString &path)
{
    const QFileInfo info(path);
    // The question comes up only when the file exists, and names it without its directory.
    return !info.exists() || noticebox::ask(parent, text::replace.arg(info.fileName()));
}

void setHook(Hook replacement)
{
    hook() = std::move(replacement);
}

} // namespace mifare::filechooser
