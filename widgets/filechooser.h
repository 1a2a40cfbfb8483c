#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace mifare {

// The file dialogs that ask which file to open or where to save. Tests install a hook that
// answers in their place.
namespace filechooser {

enum class Mode { Open, Save };
using Hook = std::function<QString(Mode mode, const QString &caption, const QString &filter)>;

// The chosen path, or an empty string when the user cancelled. A name to save under that has
// no suffix gets defaultSuffix, when one is given; the dialog asks before it replaces a file
// of that name.
QString choose(QWidget *parent,
               Mode mode,
               const QString &caption,
               const QString &filter,
               const QString &defaultSuffix = QString());
// Replaces the dialogs while set; pass an empty hook to restore them.
void setHook(Hook hook);

} // namespace filechooser

} // namespace mifare
