/*
 * Gives the tab pages their shared frame: a sunken box behind the controls that is refitted to the
 * page's full area on every resize.
 */
#include "main/page.h"

#include <QFrame>

namespace mifare {

Page::Page(const char *pageName, const char *bevelName, PageContext &context, QWidget *parent)
    : QWidget(parent)
    , m_ctx(context)
{
    setObjectName(QLatin1String(pageName));
    m_bevel = new QFrame(this);
    m_bevel->setObjectName(QLatin1String(bevelName));
    m_bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    // Siblings overlap, so the frame goes beneath them.
    m_bevel->lower();
}

void Page::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_bevel->setGeometry(rect());
}

} // namespace mifare
