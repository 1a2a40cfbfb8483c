#include "unprivilegeduser.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>

namespace mifare {

UnprivilegedUser::UnprivilegedUser()
    : m_uid(::getuid())
    , m_gid(::getgid())
{
    if (::geteuid() != 0)
        return;
    const passwd *nobody = ::getpwnam("nobody");
    if (!nobody || nobody->pw_uid == 0) {
        m_whyNot = QStringLiteral("running as root, and there is no user nobody to run as");
        return;
    }
    m_uid = nobody->pw_uid;
    m_gid = nobody->pw_gid;
    if (const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        !setpriv.isEmpty()) {
        m_prefix = {setpriv,
                    QStringLiteral("--reuid=%1").arg(m_uid),
                    QStringLiteral("--regid=%1").arg(m_gid),
                    QStringLiteral("--clear-groups"),
                    QStringLiteral("--")};
    } else if (const QString runuser = QStandardPaths::findExecutable(QStringLiteral("runuser"));
               !runuser.isEmpty()) {
        m_prefix = {runuser,
                    QStringLiteral("-u"),
                    QString::fromLocal8Bit(nobody->pw_name),
                    QStringLiteral("--")};
    } else {
        m_whyNot = QStringLiteral("running as root, and neither setpriv nor runuser is there to "
                                  "run as nobody");
    }
}

void UnprivilegedUser::start(QProcess &process,
                             const QString &program,
                             const QStringList &arguments) const
{
    if (m_prefix.isEmpty()) {
        process.start(program, arguments);
        return;
    }
    process.start(m_prefix.first(), m_prefix.mid(1) + QStringList{program} + arguments);
}

bool UnprivilegedUser::canRun(const QString &program)
{
    if (!m_whyNot.isEmpty())
        return false;
    QProcess process;
    start(process, program, {QStringLiteral("--version")});
    if (process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0) {
        return true;
    }
    m_whyNot = QStringLiteral("user %1 cannot run %2 (a folder on its way closed to others?): %3")
                       .arg(m_uid)
                       .arg(program,
                            QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
    return false;
}

bool UnprivilegedUser::own(const QString &path) const
{
    if (m_prefix.isEmpty())
        return true; // made by this process's user already
    return ::chown(QFile::encodeName(path).constData(), m_uid, m_gid) == 0;
}

} // namespace mifare
