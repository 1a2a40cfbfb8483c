#include "main/operationguard.h"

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

void OperationGuard::begin()
{
    ++m_depth;
    // Remember each control's own state: some stay disabled for good, and a running loop
    // sets its Start and Stop buttons itself.
    for (Control &control : m_controls) {
        if (!control.widget)
            continue;
        control.wasEnabled = control.widget->isEnabled();
        control.widget->setEnabled(false);
    }
}

void OperationGuard::end()
{
    if (--m_depth > 0)
        return;
    for (const Control &control : std::as_const(m_controls)) {
        if (control.widget)
            control.widget->setEnabled(control.wasEnabled);
    }
    for (const auto &action : std::exchange(m_whenIdle, {}))
        action();
}

} // namespace mifare
