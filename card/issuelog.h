#pragma once

#include "protocol/card.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace mifare {

// The record of a batch: one line a card, appended to a file that several programs issuing
// cards on several readers may share. JSON lines, or CSV for a name ending in ".csv".
class IssueLog
{
public:
    enum class Result { Written, Incomplete, Failed, Refused };

    struct Record
    {
        QDateTime time;
        Uid uid{};
        // The card's number; none for a card refused before it was given one.
        std::optional<qint64> number;
        Result result = Result::Written;
        int blocksWritten = 0;
        double seconds = 0;
        // What went wrong, in the program's words; empty for a card written.
        QString reason;
    };

    // The cards the log says were written: their UIDs, and their numbers by UID.
    struct Issued
    {
        QHash<quint32, qint64> numbers;
        QList<qint64> all;
    };

    explicit IssueLog(QString path);

    const QString &path() const { return m_path; }
    bool csv() const;

    // Adds the record as one line, whole, whoever else writes to the file; error says why not.
    bool append(const Record &record, QString &error) const;
    // What the log holds so far; an absent log holds nothing. A line it cannot read is left
    // out, counted in skipped.
    std::optional<Issued> read(QString &error, int *skipped = nullptr) const;

    static QString resultName(Result result);
    static quint32 keyOf(const Uid &uid);
    // The record as the log's line, without its line end.
    QByteArray lineOf(const Record &record) const;

private:
    QString m_path;
};

} // namespace mifare
