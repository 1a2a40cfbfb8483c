#include "widgets/announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace mifare {

namespace {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
// The announcement is what is spoken; the label only keeps the last one for a look back.
constexpr QAccessible::Role Role = QAccessible::StaticText;
#else
constexpr QAccessible::Role Role = QAccessible::Notification;
#endif

QAccessibleInterface *accessibleFor(const QString &className, QObject *object)
{
    if (className != QLatin1String(Announcer::staticMetaObject.className())
        || !object->isWidgetType()) {
        return nullptr;
    }
    return new QAccessibleWidget(static_cast<QWidget *>(object), Role);
}
} // namespace

Announcer::Announcer(QWidget *parent)
    : QWidget(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFor);
        return true;
    }();
    Q_UNUSED(installed)
    setObjectName(QStringLiteral("Announcer"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, 0, 0);
    // Shown for the first result, not before: an empty notification says nothing.
    hide();
}

void Announcer::announce(const QString &text)
{
    if (text.isEmpty())
        return;
    m_text = text;
    setAccessibleName(text);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    show();
    QAccessibleAnnouncementEvent event(this, text);
    QAccessible::updateAccessibility(&event);
#else
    // Showing is what is spoken, so the same text twice is said twice.
    if (!isHidden())
        hide();
    show();
#endif
}

} // namespace mifare
