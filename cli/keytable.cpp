#include "cli/keytable.h"

#include "cli/stderrconsole.h"
#include "protocol/accessrules.h"
#include "text/hextext.h"

#include <QJsonObject>

namespace mifare::keytable {

namespace {
namespace text {
const QString heading = QStringLiteral("扇区  密码A         密码B         打开用");
const QString unknown = QStringLiteral("未知");
const QString keyA = QStringLiteral("密码A");
const QString keyB = QStringLiteral("密码B");
const QString storedA = QStringLiteral("读写器中的密码A");
const QString storedB = QStringLiteral("读写器中的密码B");
const QString none = QStringLiteral("打不开");
const QString lineFailed = QStringLiteral("通信错误");
const QString keyBReadable = QStringLiteral("*");
const QString readableNote = QStringLiteral("*：卡显示的密码B，卡不用它校验");
} // namespace text

QString padded(const QString &text, int columns)
{
    return text + QString(std::max(0, columns - StderrConsole::columns(text)), QLatin1Char(' '));
}

QString keyText(const std::optional<Key> &key)
{
    return key ? hextext::toHex(*key) : text::unknown;
}

QJsonValue keyJson(const std::optional<Key> &key)
{
    return key ? QJsonValue(hextext::toHex(*key)) : QJsonValue(QJsonValue::Null);
}

QString opener(const Row &row)
{
    if (row.lineFailed)
        return text::lineFailed;
    if (!row.openedWith)
        return text::none;
    if (row.openedWithStored)
        return *row.openedWith == KeyType::A ? text::storedA : text::storedB;
    return *row.openedWith == KeyType::A ? text::keyA : text::keyB;
}

} // namespace

QList<Row> rowsOf(const CardImage &image, const QList<int> &lineFailedSectors)
{
    QList<Row> rows;
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector) {
        Row row;
        row.sector = sector;
        row.keyA = image.key(sector, KeyType::A);
        row.keyB = image.key(sector, KeyType::B);
        const CardImage::SectorKey &opened = image.sectorKey(sector);
        if (opened.keyMode) {
            row.openedWith = keyTypeOf(*opened.keyMode);
            row.openedWithStored = !carriesKey(*opened.keyMode);
        }
        const int trailer = cardlayout::trailerOf(sector);
        if ((image.knownMask(trailer) & trailer::AccessBitsMask) == trailer::AccessBitsMask) {
            const auto conditions = accessrules::decode(trailer::accessBits(image.block(trailer)));
            row.keyBReadable = conditions
                               && accessrules::keyBReadable((*conditions)[cardlayout::TrailerRow]);
        }
        row.lineFailed = lineFailedSectors.contains(sector);
        rows.append(row);
    }
    return rows;
}

QList<Row> rowsOf(const WholeCard::KeysResult &result)
{
    return QList<Row>(result.sectors.begin(), result.sectors.end());
}

QStringList lines(const QList<Row> &rows)
{
    QStringList lines{text::heading};
    bool anyReadable = false;
    for (const Row &row : rows) {
        const QString keyB = keyText(row.keyB)
                             + (row.keyBReadable ? text::keyBReadable : QString());
        lines.append(padded(QString::number(row.sector), 6) + padded(keyText(row.keyA), 14)
                     + padded(keyB, 14) + opener(row));
        anyReadable = anyReadable || row.keyBReadable;
    }
    if (anyReadable)
        lines.append(text::readableNote);
    return lines;
}

QJsonArray json(const QList<Row> &rows)
{
    QJsonArray sectors;
    for (const Row &row : rows) {
        QJsonObject sector{{QStringLiteral("sector"), row.sector},
                           {QStringLiteral("keyA"), keyJson(row.keyA)},
                           {QStringLiteral("keyB"), keyJson(row.keyB)},
                           {QStringLiteral("keyBReadable"), row.keyBReadable}};
        QJsonValue opened(QJsonValue::Null);
        if (row.openedWith)
            opened = *row.openedWith == KeyType::A ? QStringLiteral("A") : QStringLiteral("B");
        sector.insert(QStringLiteral("openedWith"), opened);
        sector.insert(QStringLiteral("readerKey"), row.openedWithStored);
        if (row.lineFailed)
            sector.insert(QStringLiteral("lineFailed"), true);
        sectors.append(sector);
    }
    return sectors;
}

} // namespace mifare::keytable
