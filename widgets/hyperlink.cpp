#include "widgets/hyperlink.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

namespace mifare {

THyperLink::THyperLink(QWidget *parent)
    : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::blue);
    setPalette(pal);
    QFont f = font();
    f.setPointSize(9);
    setFont(f);
}

void THyperLink::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    // The opener's answer is not looked at: a link that cannot be opened says nothing.
    if (!URL.isEmpty())
        QDesktopServices::openUrl(QUrl(URL));
}

} // namespace mifare
