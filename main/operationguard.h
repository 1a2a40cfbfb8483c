#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace mifare {

// One exchange with the reader at a time. The frame buffer carries one transaction, and
// waiting pumps events, so while an operation runs every control that could start another
// one is disabled; the options, the sector selectors, the tabs and the log stay usable.
class OperationGuard
{
public:
    // A control that starts an exchange: disabled while any operation runs.
    void addControl(QWidget *control);
    bool busy() const { return m_depth > 0; }

    // Held by a handler for as long as it talks to the reader. A scope taken while another
    // operation runs is not active, and its handler must return without doing anything.
    class Scope
    {
    public:
        explicit Scope(OperationGuard &guard);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

        bool active() const { return m_active; }

    private:
        OperationGuard &m_guard;
        bool m_active = false;
    };

    // Runs once the last operation has ended (at once when none runs). Actions queued
    // while busy run in the order they were queued.
    void whenIdle(std::function<void()> action);

    // The line the operation in progress ends with: the last one given, so an operation's
    // last log line unless it says otherwise at its end. Ignored while none runs.
    void noteResult(const QString &line);
    QString result() const { return m_result; }
    // Told each operation's result line when it ends (empty when it had none), before the
    // actions queued for the end run.
    void setEndHandler(std::function<void(const QString &result)> handler);

private:
    void begin();
    void end();

    struct Control
    {
        QPointer<QWidget> widget;
        bool wasEnabled = true;
    };
    QList<Control> m_controls;
    int m_depth = 0;
    // The focus as the operation found it, and where disabling the controls moved it.
    QPointer<QWidget> m_focus;
    QPointer<QWidget> m_displaced;
    QList<std::function<void()>> m_whenIdle;
    QString m_result;
    std::function<void(const QString &result)> m_ended;
};

} // namespace mifare
