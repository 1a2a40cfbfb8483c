#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace mifare {

// Every notice of the program goes through here: a modal box with the caption "提示", the
// information icon and a single OK button. Tests install a hook to see the texts instead.
namespace noticebox {

using Hook = std::function<void(const QString &text, const QString &detail)>;
using AskHook = std::function<bool(const QString &question)>;

// The detail, where there is one, stands below the text in the box (its informative text):
// why, where the text says what.
void show(QWidget *parent, const QString &text, const QString &detail = {});
// Replaces the box while set; pass an empty hook to restore it.
void setHook(Hook hook);

// A question before something that cannot be undone: the same caption, the question icon and
// the buttons "是" and "否", "否" the default, so that Return alone does no harm. True for "是".
bool ask(QWidget *parent, const QString &question);
void setAskHook(AskHook hook);

} // namespace noticebox

} // namespace mifare
