#include "widgets/filechooser.h"

#include <QFileDialog>

#include <utility>

namespace mifare::filechooser {

namespace {
Hook &hook()
{
    static Hook installed;
    return installed;
}
} // namespace

QString choose(QWidget *parent, Mode mode, const QString &caption, const QString &filter)
{
    if (hook())
        return hook()(mode, caption, filter);
    return mode == Mode::Open ? QFileDialog::getOpenFileName(parent, caption, QString(), filter)
                              : QFileDialog::getSaveFileName(parent, caption, QString(), filter);
}

void setHook(Hook replacement)
{
    hook() = std::move(replacement);
}

} // namespace mifare::filechooser
