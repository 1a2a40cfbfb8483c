#pragma once

#include <QString>
#include <QWidget>

namespace mifare {

// Says a result to a screen reader when it comes, wherever the reader's focus is: a user who
// pressed a button hears how it went without going to look for it in the log.
//
// Where Qt has announcements (6.8 on), it makes one. Before that the only thing Qt's AT-SPI
// bridge passes on that a screen reader speaks unasked is a notification that shows itself
// (the alert event goes nowhere there), so the announcer is a notification of no size, its
// name the text, shown afresh for each one. It is never seen and takes no focus; a screen
// reader that walks the window finds the last result in it.
//
// One per window, a child of the part that shows results (the status bar):
//     auto *announcer = new Announcer(statusBar());
//     announcer->announce(resultLine);
class Announcer : public QWidget
{
    Q_OBJECT

public:
    explicit Announcer(QWidget *parent);

    // Once per result: at the end of an operation, never for each step of one.
    void announce(const QString &text);
    // What was said last, empty before the first.
    QString text() const { return m_text; }

private:
    QString m_text;
};

} // namespace mifare
