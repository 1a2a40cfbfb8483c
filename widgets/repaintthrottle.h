#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

namespace mifare {

// Keeps a widget that changes often from being repainted more than once every interval:
// an endurance loop changes the log and the counters a few dozen times a second, and a
// repaint costs more processor time than the exchange with the reader. The widget's
// contents change at once, so what is read from it is always current; only the picture
// lags, by less than the interval.
class RepaintThrottle : public QObject
{
public:
    RepaintThrottle(QWidget *widget, int intervalMs);

    // Call before each change of the widget's contents.
    void aboutToChange();

private:
    QPointer<QWidget> m_widget;
    const int m_intervalMs;
    QElapsedTimer m_painted;
    QTimer m_resume;
};

} // namespace mifare
