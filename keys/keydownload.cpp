#include "keys/keydownload.h"

#include "card/console.h"
#include "card/hextext.h"
#include "link/readerlink.h"

#include <algorithm>

namespace {
namespace text {
const QString keyIncomplete = QStringLiteral("请输入完整的数据！");
const QString keyInvalid = QStringLiteral("请输入正确的数据！");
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
    entry.send = true;
    switch (hextext::parsePairs(keyText, entry.key.data(), int(entry.key.size()))) {
    case hextext::Parse::WrongLength:
        console.notice(text::keyIncomplete);
        return false;
    case hextext::Parse::BadPair:
        console.notice(text::keyInvalid);
        return false;
    case hextext::Parse::Ok:
        break;
    }
    return true;
}

bool SendDownloadEntries(ReaderLink &link,
                         Console &console,
                         quint8 keyType,
                         const DownloadEntries &entries)
{
    auto &f = link.FFrame;
    for (int sector = 0; sector < int(entries.size()); ++sector) {
        const DownloadEntry &entry = entries[sector];
        if (!entry.send)
            continue;
        f[0] = 10;
        f[1] = frame::CmdDownloadKey;
        f[2] = keyType;
        f[3] = quint8(sector);
        std::copy(entry.key.begin(), entry.key.end(), &f[4]);
        if (link.Transact() != ReaderLink::ResultOk) {
            console.appendLog(text::downloadFailed.arg(sector));
            return false;
        }
        console.appendLog(text::downloadOk.arg(sector));
    }
    return true;
}
