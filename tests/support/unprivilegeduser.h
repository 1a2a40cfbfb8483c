#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

class QProcess;

namespace mifare {

// A user who is not root, to run a program as: root may write to a file or folder whatever
// its permissions say, so what a program does with one it may not write shows only under
// another user. That is this process's own user when it is not root, and otherwise nobody,
// through setpriv or runuser.
class UnprivilegedUser
{
public:
    UnprivilegedUser();

    // Why no program can be run as such a user here; empty when one can.
    QString whyNot() const { return m_whyNot; }
    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }

    // Starts the program as the user.
    void start(QProcess &process, const QString &program, const QStringList &arguments) const;
    // Whether the user may run the program at all, every folder on its way open to them: it
    // answers --version. When not, whyNot() says so.
    bool canRun(const QString &program);
    // Gives the file or folder to the user, so that its permission bits are the ones that
    // count for them.
    bool own(const QString &path) const;

private:
    // What runs a program as the user; empty: this process's own user.
    QStringList m_prefix;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    QString m_whyNot;
};

} // namespace mifare
