#include "card/filecheck.h"

#include "cardfile/messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

namespace mifare {

namespace filecheck {

namespace {
namespace text {
const QString missing = QStringLiteral("文件%1不存在！");
const QString brokenLink = QStringLiteral("%1是无法解析的符号链接！");
const QString notAFile = QStringLiteral("%1不是普通文件！");
const QString unreadable = QStringLiteral("文件%1不可读！");
const QString noFolder = QStringLiteral("文件夹%1不存在！");
const QString folderReadOnly = QStringLiteral("文件夹%1不可写！");
const QString fileReadOnly = QStringLiteral("文件%1不可写！");
// The card file reader's, so that the program and the simulated reader say the same.
const QString cannotRead = QString::fromUtf8(cardfile::messages::cannotRead.data(),
                                             qsizetype(cardfile::messages::cannotRead.size()));
} // namespace text

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}
} // namespace

QString failureReason(const QFileDevice &file, int error)
{
    if (error == 0)
        return file.errorString();
    return QString::fromStdString(cardfile::messages::systemReason(error));
}

std::optional<QString> replaceWhole(const QString &path, const QByteArray &bytes)
{
    // Unbuffered: a write that fails (a full disk) is seen at once and keeps the commit from
    // putting a short file in place of the old one. A buffered save fails at the flush inside
    // the commit, which then replaces the file all the same. errno is cleared before each
    // step: a failure of Qt's own must not be given the errno of a call Qt got over.
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failureReason(file, errno);
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.commit())
        return failureReason(file, errno);
    return std::nullopt;
}

std::optional<QString> inputProblem(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() && !info.exists())
        return text::brokenLink.arg(shown(path));
    if (!info.exists())
        return text::missing.arg(shown(path));
    // A FIFO, a device or a socket: reading would wait on whoever is at the other end.
    if (!info.isFile())
        return text::notAFile.arg(shown(path));
    if (!info.isReadable())
        return text::unreadable.arg(shown(path));
    return std::nullopt;
}

std::optional<QByteArray> readInput(const QString &path,
                                    qint64 maxSize,
                                    const QString &tooLarge,
                                    QString &error)
{
    if (const std::optional<QString> problem = inputProblem(path)) {
        error = *problem;
        return std::nullopt;
    }
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        error = text::cannotRead.arg(path, failureReason(file, errno));
        return std::nullopt;
    }
    // One byte past the most such a file holds is enough to know it is too long.
    errno = 0;
    const QByteArray bytes = file.read(maxSize + 1);
    const int readError = errno;
    if (file.error() != QFileDevice::NoError) {
        error = text::cannotRead.arg(path, failureReason(file, readError));
        return std::nullopt;
    }
    if (bytes.size() > maxSize) {
        error = tooLarge.arg(path);
        return std::nullopt;
    }
    return bytes;
}

QString outputTarget(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() && info.exists())
        return info.canonicalFilePath();
    return path;
}

QString partialPath(const QString &path)
{
    const QFileInfo info(path);
    const QString base = info.completeBaseName().isEmpty() ? info.fileName()
                                                           : info.completeBaseName();
    return QDir(info.path()).filePath(base + QStringLiteral(".partial.mct"));
}

std::optional<QString> outputProblem(const QString &path)
{
    const QFileInfo link(path);
    // A link that leads nowhere, or round in a circle, is not a file to replace; replacing the
    // link itself would lose what it was meant to point at.
    if (link.isSymLink() && !link.exists())
        return text::brokenLink.arg(shown(path));
    const QFileInfo info(outputTarget(path));
    if (info.exists() && !info.isFile())
        return text::notAFile.arg(shown(path));
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir())
        return text::noFolder.arg(shown(info.absolutePath()));
    if (!folder.isWritable())
        return text::folderReadOnly.arg(shown(info.absolutePath()));
    if (info.exists() && !info.isWritable())
        return text::fileReadOnly.arg(shown(path));
    return std::nullopt;
}

} // namespace filecheck

} // namespace mifare
