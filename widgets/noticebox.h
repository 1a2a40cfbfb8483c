#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace mifare {

// Every notice of the program goes through here: a modal box with the caption "提示", the
// information icon and a single OK button. Tests install a hook to see the texts instead.
namespace noticebox {

using Hook = std::function<void(const QString &text)>;

void show(QWidget *parent, const QString &text);
// Replaces the box while set; pass an empty hook to restore it.
void setHook(Hook hook);

} // namespace noticebox

} // namespace mifare
