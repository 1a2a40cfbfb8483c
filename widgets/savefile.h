#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace mifare {

// The file dialog that asks where to save. Tests install a hook that answers in its place.
namespace savefile {

using Hook = std::function<QString(const QString &caption, const QString &filter)>;

// The chosen path, or an empty string when the user cancelled.
QString choose(QWidget *parent, const QString &caption, const QString &filter);
// Replaces the dialog while set; pass an empty hook to restore it.
void setHook(Hook hook);

} // namespace savefile

} // namespace mifare
