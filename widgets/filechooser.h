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
// of that name, and so does mayReplace when the suffix was added after the dialog.
QString choose(QWidget *parent,
               Mode mode,
               const QString &caption,
               const QString &filter,
               const QString &defaultSuffix = QString());
// A path to save under that nobody chose as it stands, a suffix added to what the dialog gave:
// true when no file of that name is there, or the user agrees to replace it.
bool mayReplace(QWidget *parent, const QString &path);
// Replaces the dialogs while set; pass an empty hook to restore them.
void setHook(Hook hook);

} // namespace filechooser

} // namespace mifare
