/*
 * Returns the hook's answer when one is installed, otherwise that of Qt's save dialog, opened
 * without a preset directory or name; neither is altered.
 */
#include "widgets/savefile.h"

#include <QFileDialog>

#include <utility>

namespace mifare::savefile {

namespace {
Hook &hook()
{
    static Hook installed;
    return installed;
}
} // namespace

QString choose(QWidget *parent, const QString &caption, const QString &filter)
{
    if (hook())
        return hook()(caption, filter);
    return QFileDialog::getSaveFileName(parent, caption, QString(), filter);
}

void setHook(Hook replacement)
{
    hook() = std::move(replacement);
}

} // namespace mifare::savefile
