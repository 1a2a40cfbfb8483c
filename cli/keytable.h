#pragma once

#include "card/cardimage.h"
#include "card/wholecard.h"

#include <QJsonArray>
#include <QList>
#include <QStringList>

// The keys of a card's sectors as mifare-cli shows them: a table of lines, one a sector, and
// the same as JSON, for the keys a search found and for those a dump knows.
namespace mifare::keytable {

using Row = WholeCard::SectorKeys;

// What a dump knows of each sector's keys: those of its trailers, and what opened it.
QList<Row> rowsOf(const CardImage &image, const QList<int> &lineFailedSectors = {});
QList<Row> rowsOf(const WholeCard::KeysResult &result);

// A heading, then "扇区 密码A 密码B 打开用 …", one line a sector.
QStringList lines(const QList<Row> &rows);
// [{"sector": 0, "keyA": "FFFFFFFFFFFF", "keyB": null, "openedWith": "A", …}, …]
QJsonArray json(const QList<Row> &rows);

} // namespace mifare::keytable
