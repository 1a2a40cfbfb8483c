#include "card/issuelog.h"

#include "card/filecheck.h"
#include "text/hextext.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>

#include <cerrno>

namespace mifare {

namespace {
namespace text {
const QString cannotAppend = QStringLiteral("不能写入记录文件%1：%2！");
const QString cannotLock = QStringLiteral("记录文件%1被别的程序锁住，写不进去！");
const QString cannotRead = QStringLiteral("不能读记录文件%1：%2！");
} // namespace text

const QByteArray CsvHeader = "time,uid,number,result,blocks,seconds,reason\n";

constexpr const char *ResultNames[] = {"written", "incomplete", "failed", "refused"};

QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')))
        return text;
    return QLatin1Char('"') + QString(text).replace(QStringLiteral("\""), QStringLiteral("\"\""))
           + QLatin1Char('"');
}

std::optional<Uid> uidOf(const QString &text)
{
    Uid uid{};
    if (hextext::parsePairs(text, uid.data(), int(uid.size())) != hextext::Parse::Ok)
        return std::nullopt;
    return uid;
}

} // namespace

IssueLog::IssueLog(QString path)
    : m_path(std::move(path))
{}

bool IssueLog::csv() const
{
    return m_path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
}

QString IssueLog::resultName(Result result)
{
    return QLatin1String(ResultNames[int(result)]);
}

quint32 IssueLog::keyOf(const Uid &uid)
{
    return quint32(uid[0]) << 24 | quint32(uid[1]) << 16 | quint32(uid[2]) << 8 | uid[3];
}

QByteArray IssueLog::lineOf(const Record &record) const
{
    const QString time = record.time.toString(Qt::ISODateWithMs);
    const QString uid = hextext::toHex(record.uid);
    if (csv()) {
        return QStringLiteral("%1,%2,%3,%4,%5,%6,%7")
                .arg(time,
                     uid,
                     record.number ? QString::number(*record.number) : QString(),
                     resultName(record.result))
                .arg(record.blocksWritten)
                .arg(record.seconds, 0, 'f', 2)
                .arg(csvField(record.reason))
                .toUtf8();
    }
    QJsonObject line{{QStringLiteral("time"), time},
                     {QStringLiteral("uid"), uid},
                     {QStringLiteral("result"), resultName(record.result)},
                     {QStringLiteral("blocks"), record.blocksWritten},
                     {QStringLiteral("seconds"), qRound(record.seconds * 100) / 100.0}};
    if (record.number)
        line.insert(QStringLiteral("number"), double(*record.number));
    if (!record.reason.isEmpty())
        line.insert(QStringLiteral("reason"), record.reason);
    return QJsonDocument(line).toJson(QJsonDocument::Compact);
}

bool IssueLog::append(const Record &record, QString &error) const
{
    // The lock keeps a header and a line of two programs from meeting; each line also goes in
    // one write to a file opened for appending, so none is ever torn.
    QLockFile lock(m_path + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(5000)) {
        error = text::cannotLock.arg(m_path);
        return false;
    }
    QFile file(m_path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        error = text::cannotAppend.arg(m_path, filecheck::failureReason(file, errno));
        return false;
    }
    QByteArray bytes = lineOf(record) + '\n';
    if (csv() && file.size() == 0)
        bytes.prepend(CsvHeader);
    errno = 0;
    if (file.write(bytes) != bytes.size()) {
        error = text::cannotAppend.arg(m_path, filecheck::failureReason(file, errno));
        return false;
    }
    return true;
}

std::optional<IssueLog::Issued> IssueLog::read(QString &error, int *skipped) const
{
    Issued issued;
    if (skipped)
        *skipped = 0;
    QFile file(m_path);
    if (!file.exists())
        return issued;
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        error = text::cannotRead.arg(m_path, filecheck::failureReason(file, errno));
        return std::nullopt;
    }
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty() || (csv() && line + '\n' == CsvHeader))
            continue;
        QString uid;
        QString result;
        std::optional<qint64> number;
        if (csv()) {
            const QList<QByteArray> fields = line.split(',');
            if (fields.size() >= 4) {
                uid = QString::fromLatin1(fields.at(1));
                bool ok = false;
                if (const qint64 n = fields.at(2).toLongLong(&ok); ok)
                    number = n;
                result = QString::fromLatin1(fields.at(3));
            }
        } else {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            uid = object.value(QStringLiteral("uid")).toString();
            result = object.value(QStringLiteral("result")).toString();
            if (object.contains(QStringLiteral("number")))
                number = qint64(object.value(QStringLiteral("number")).toDouble());
        }
        const std::optional<Uid> card = uidOf(uid);
        if (!card || result.isEmpty()) {
            if (skipped)
                ++*skipped;
            continue;
        }
        if (result == resultName(Result::Written) && number) {
            issued.numbers.insert(keyOf(*card), *number);
            issued.all.append(*number);
        }
    }
    return issued;
}

} // namespace mifare
