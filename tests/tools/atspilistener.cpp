// atspilistener: listens on the accessibility bus as a screen reader does and says, a line
// each, what one would speak without the user going anywhere:
//     ready                        registered for the events, before anything else
//     event TYPE                   every event of an application ("object:state-changed:showing")
//     spoken ROLE TEXT             one that a screen reader speaks unasked, with its text
// A screen reader speaks a notification that comes into view, with its name (and so does Orca
// for an alert), and an announcement (Qt 6.8 on) with the text it carries. Everything else is
// spoken only where the user's focus is, which is not a result coming in.
// Exit status 77, with the reason on standard error, when there is no accessibility bus to
// listen on (no session bus, or at-spi2-core not installed).

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QObject>

#include <cstdio>

namespace {

constexpr auto SessionName = "atspilistener-session";
constexpr auto A11yName = "atspilistener-a11y";

// AT-SPI's numbers for the roles that are spoken when they show.
constexpr uint RoleAlert = 2;
constexpr uint RoleNotification = 101;

const QString accessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString objectEvents = QStringLiteral("org.a11y.atspi.Event.Object");
const QStringList eventInterfaces = {objectEvents,
                                     QStringLiteral("org.a11y.atspi.Event.Window"),
                                     QStringLiteral("org.a11y.atspi.Event.Focus")};
// As a screen reader registers: every event of these kinds, so that applications send them.
const QStringList registered = {QStringLiteral("object:"),
                                QStringLiteral("window:"),
                                QStringLiteral("focus:")};

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// "StateChanged" and "showing" from interface …Event.Object: "object:state-changed:showing".
QString eventType(const QDBusMessage &message)
{
    QString kind = message.interface().section(QLatin1Char('.'), -1).toLower();
    QString member;
    for (const QChar c : message.member()) {
        if (c.isUpper() && !member.isEmpty())
            member += QLatin1Char('-');
        member += c.toLower();
    }
    QString type = kind + QLatin1Char(':') + member;
    const QString detail = message.arguments().value(0).toString();
    if (!detail.isEmpty())
        type += QLatin1Char(':') + detail;
    return type;
}

class Listener : public QObject
{
    Q_OBJECT

public:
    explicit Listener(const QDBusConnection &bus)
        : m_bus(bus)
    {}

    bool listen(QString &why)
    {
        for (const QString &interface : eventInterfaces) {
            if (!m_bus.connect(QString(),
                               QString(),
                               interface,
                               QString(),
                               this,
                               SLOT(onEvent(QDBusMessage)))) {
                why = QStringLiteral("cannot listen to %1").arg(interface);
                return false;
            }
        }
        for (const QString &event : registered) {
            QDBusMessage call
                    = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"),
                                                     QStringLiteral("/org/a11y/atspi/registry"),
                                                     QStringLiteral("org.a11y.atspi.Registry"),
                                                     QStringLiteral("RegisterEvent"));
            call << event << QStringList() << QString();
            const QDBusMessage reply = m_bus.call(call, QDBus::Block, 10000);
            if (reply.type() == QDBusMessage::ErrorMessage) {
                why = QStringLiteral("the registry refused %1: %2").arg(event, reply.errorMessage());
                return false;
            }
        }
        return true;
    }

private slots:
    void onEvent(const QDBusMessage &message)
    {
        const QString type = eventType(message);
        say(QStringLiteral("event ") + type);
        const QVariantList arguments = message.arguments();
        if (message.interface() != objectEvents || arguments.size() < 4)
            return;
        if (type == QLatin1String("object:announcement")) {
            say(QStringLiteral("spoken announcement ")
                + qvariant_cast<QDBusVariant>(arguments.at(3)).variant().toString());
            return;
        }
        if (type != QLatin1String("object:state-changed:showing") || arguments.at(1).toInt() != 1)
            return;
        const uint role = call(message, QStringLiteral("GetRole")).toUInt();
        if (role != RoleNotification && role != RoleAlert)
            return;
        say(QStringLiteral("spoken %1 %2")
                    .arg(role == RoleNotification ? QStringLiteral("notification")
                                                  : QStringLiteral("alert"),
                         name(message)));
    }

private:
    // Asked back of the object the event came from, as a screen reader asks.
    QVariant call(const QDBusMessage &event, const QString &method)
    {
        const QDBusMessage reply = m_bus.call(QDBusMessage::createMethodCall(event.service(),
                                                                             event.path(),
                                                                             accessible,
                                                                             method),
                                              QDBus::Block,
                                              5000);
        return reply.arguments().value(0);
    }

    QString name(const QDBusMessage &event)
    {
        QDBusMessage get
                = QDBusMessage::createMethodCall(event.service(),
                                                 event.path(),
                                                 QStringLiteral("org.freedesktop.DBus.Properties"),
                                                 QStringLiteral("Get"));
        get << accessible << QStringLiteral("Name");
        const QDBusMessage reply = m_bus.call(get, QDBus::Block, 5000);
        return qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant().toString();
    }

    QDBusConnection m_bus;
};

int skip(const QString &why)
{
    std::fprintf(stderr, "atspilistener: %s\n", qPrintable(why));
    return 77;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QDBusConnection session = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                                  QLatin1String(SessionName));
    if (!session.isConnected())
        return skip(QStringLiteral("no session bus: %1").arg(session.lastError().message()));
    const QDBusReply<QString> address
            = session.call(QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"),
                                                          QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.a11y.Bus"),
                                                          QStringLiteral("GetAddress")),
                           QDBus::Block,
                           10000);
    if (!address.isValid())
        return skip(QStringLiteral("no accessibility bus: %1").arg(address.error().message()));
    const QDBusConnection a11y = QDBusConnection::connectToBus(address.value(),
                                                               QLatin1String(A11yName));
    if (!a11y.isConnected())
        return skip(QStringLiteral("cannot reach the accessibility bus at %1: %2")
                            .arg(address.value(), a11y.lastError().message()));
    Listener listener(a11y);
    QString why;
    if (!listener.listen(why))
        return skip(why);
    say(QStringLiteral("ready"));
    return app.exec();
}

#include "atspilistener.moc"
