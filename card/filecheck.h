#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QFileDevice;

namespace mifare {

// What a file given by the user is, looked at before anything is read from it or sent to the
// reader for it: a dump must not find out after the whole card was read that its file cannot
// be written, and opening a FIFO or a device to read would wait for ever.
namespace filecheck {

// Nothing when the path names a regular file that can be read (through symbolic links);
// otherwise what is wrong, in the user's words.
std::optional<QString> inputProblem(const QString &path);
// Nothing when a file can be written at the path: it is a regular file or not there yet (a
// symbolic link to such a file counts as the file), in a folder that is there and writable.
std::optional<QString> outputProblem(const QString &path);
// The file that writing to the path replaces: the target of a symbolic link, so that the link
// stays a link.
QString outputTarget(const QString &path);
// Where the part of a card that was read goes when a dump could not read it all, beside the
// file it was meant for and in a form that can say which blocks are unknown: "card.mfd" gives
// "card.partial.mct".
QString partialPath(const QString &path);

// Writes the bytes to a new file beside path and renames it into place: the file at path is
// either the bytes, whole, or as it was. Nothing on success; otherwise why not, as
// failureReason() says it.
std::optional<QString> replaceWhole(const QString &path, const QByteArray &bytes);

// Why an operation on the file failed, for a message: error is errno as the failing call left
// it (set to 0 before the call), said as cardfile::messages::systemReason says it; a failure
// that is Qt's own, with no errno, in Qt's words.
QString failureReason(const QFileDevice &file, int error);

// The whole of an input file of at most maxSize bytes, looked at first as inputProblem() does;
// a longer one is not read to its end, and gets tooLarge (its %1 the path) as the error.
std::optional<QByteArray> readInput(const QString &path,
                                    qint64 maxSize,
                                    const QString &tooLarge,
                                    QString &error);

} // namespace filecheck

} // namespace mifare
