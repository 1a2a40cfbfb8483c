#include "main/operationguard.h"

#include <QApplication>

#include <utility>

namespace mifare {

void OperationGuard::addControl(QWidget *control)
{
    m_controls.append({control, true});
}

OperationGuard::Scope::Scope(OperationGuard &guard)
    : m_guard(guard)
    , m_active(!guard.busy())
{
    if (m_active)
        m_guard.begin();
}

OperationGuard::Scope::~Scope()
{
    if (m_active)
        m_guard.end();
}

void OperationGuard::whenIdle(std::function<void()> action)
{
    if (!busy()) {
        action();
        return;
    }
    m_whenIdle.append(std::move(action));
}

void OperationGuard::noteResult(const QString &line)
{
    if (busy())
        m_result = line;
}

void OperationGuard::setEndHandler(std::function<void(const QString &result)> handler)
{
    m_ended = std::move(handler);
}

void OperationGuard::begin()
{
    ++m_depth;
    m_result.clear();
    // Disabling the button a keyboard user just pressed moves the focus away from it, on the
    // rows into the next row's edit; it goes back there afterwards, so that the next key press
    // acts where the last one did.
    m_focus = QApplication::focusWidget();
    // Remember each control's own state: some stay disabled for good, and a running loop
    // sets its Start and Stop buttons itself.
    for (Control &control : m_controls) {
        if (!control.widget)
            continue;
        control.wasEnabled = control.widget->isEnabled();
        control.widget->setEnabled(false);
    }
    m_displaced = QApplication::focusWidget();
}

void OperationGuard::end()
{
    if (--m_depth > 0)
        return;
    for (const Control &control : std::as_const(m_controls)) {
        if (control.widget)
            control.widget->setEnabled(control.wasEnabled);
    }
    // Where the user has put the focus in the meantime, it stays.
    QWidget *now = QApplication::focusWidget();
    const bool untouched = now == m_displaced || now == nullptr;
    if (m_focus && untouched && m_focus->isEnabled() && m_focus->isVisible()
        && m_focus->window() == QApplication::activeWindow()) {
        m_focus->setFocus(Qt::OtherFocusReason);
    }
    m_focus = nullptr;
    m_displaced = nullptr;
    const QString result = std::exchange(m_result, {});
    if (m_ended)
        m_ended(result);
    for (const auto &action : std::exchange(m_whenIdle, {}))
        action();
}

} // namespace mifare
