#pragma once

#include "main/mainform.h"

#include <QStringList>

#include <memory>

class QAbstractButton;
class QWidget;

namespace mifare {

// Drives the window as a user would: real clicks on real buttons, real typing into real
// edits, and reads back the log and the notices shown.
class WindowDriver
{
public:
    WindowDriver();
    virtual ~WindowDriver();

    // Shows the window and lets its first connection run; then forgets the frames and
    // log lines of the start-up.
    void start();
    virtual void forget();

    template<typename T>
    T *find(const char *name) const
    {
        return form->findChild<T *>(QLatin1String(name));
    }
    QWidget *widget(const char *name) const;
    QString text(const char *name) const; // of a line edit, label, button or group box

    // Brings the control's page to the front, then clicks it with the mouse.
    void click(const char *name);
    void click(QWidget *control);
    // The button of the page that shows the caption, as a user finds it.
    QAbstractButton *buttonCaptioned(const char *pageName, const QString &caption) const;
    // Empties the edit, then types the text into it.
    void type(const char *name, const QString &text);
    void choose(const char *comboName, int index);

    QStringList log() const;
    // Frames sent since the last forget(), as upper-case hex with spaces ("03 12 00 15").
    virtual QStringList sent() const = 0;

    std::unique_ptr<TMainForm> form;
    QStringList notices;
    // Each notice's detail, empty where it has none, in the same order.
    QStringList noticeDetails;
    // The questions asked, and the answers given to them in turn; "否" once they run out.
    QStringList questions;
    QList<bool> answers;

protected:
    void showPageOf(QWidget *control);
};

} // namespace mifare
