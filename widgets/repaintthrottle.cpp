#include "widgets/repaintthrottle.h"

#include <QWidget>

namespace mifare {

RepaintThrottle::RepaintThrottle(QWidget *widget, int intervalMs)
    : QObject(widget)
    , m_widget(widget)
    , m_intervalMs(intervalMs)
{
    m_resume.setSingleShot(true);
    connect(&m_resume, &QTimer::timeout, this, [this] {
        if (!m_widget)
            return;
        // Enabling updates again repaints what changed meanwhile, all at once.
        m_widget->setUpdatesEnabled(true);
        m_painted.start();
    });
}

void RepaintThrottle::aboutToChange()
{
    if (!m_widget || !m_widget->updatesEnabled())
        return; // already held back; the timer will show this change too
    if (m_painted.isValid() && m_painted.elapsed() < m_intervalMs) {
        m_widget->setUpdatesEnabled(false);
        m_resume.start(int(m_intervalMs - m_painted.elapsed()));
        return;
    }
    m_painted.start();
}

} // namespace mifare
