/*
 * Collects the keys of one download click in a DownloadEntries table and then sends that table to
 * the reader. ParseDownloadKey fills one sector's entry per call, so it has to run before
 * SendDownloadEntries, which only reads the table and skips entries not marked send.
 */
#include "keys/keydownload.h"

#include "card/cardtexts.h"
#include "card/console.h"
#include "link/readerlink.h"
#include "text/hextext.h"

#include <algorithm>

namespace mifare {

namespace {
namespace text {
const QString downloadOk = QStringLiteral("下载扇区%1密码成功！");
const QString downloadFailed = QStringLiteral("下载扇区%1密码失败！");
} // namespace text
} // namespace

bool ParseDownloadKey(
        int sector, bool ticked, const QString &keyText, DownloadEntries &entries, Console &console)
{
    if (!ticked)
        return true;
    DownloadEntry &entry = entries.at(sector);
    // Marked before the text is parsed, so the entry stays marked after a false return; a table
    // with a refused key must not be sent.
    entry.send = true;
    // The page asks for its keys as data, as it always has.
    const hextext::Parse parse = hextext::parsePairs(keyText,
                                                     entry.key.data(),
                                                     int(entry.key.size()));
    if (const std::optional<QString> notice = cardtext::parseNotice(parse, cardtext::Typed::Data)) {
        console.notice(*notice);
        return false;
    }
    return true;
}

bool SendDownloadEntries(ReaderLink &link,
                         Console &console,
                         quint8 keyType,
                         const DownloadEntries &entries)
{
    for (int sector = 0; sector < int(entries.size()); ++sector) {
        const DownloadEntry &entry = entries[sector];
        if (!entry.send)
            continue;
        // The payload is key type, sector, then the key from index 2: key B for sector 5 starts 01
        // 05.
        std::array<quint8, 2 + cardlayout::KeySize> data{keyType, quint8(sector)};
        std::copy(entry.key.begin(), entry.key.end(), &data[2]);
        link.setRequest(frame::CmdDownloadKey, data);
        if (link.Transact() != ReaderLink::ResultOk) {
            console.appendLog(text::downloadFailed.arg(sector));
            return false;
        }
        console.appendLog(text::downloadOk.arg(sector));
    }
    return true;
}

} // namespace mifare
