#include "card/cardops.h"

#include "card/console.h"
#include "card/valueblock.h"
#include "link/readerlink.h"
#include "protocol/cardlayout.h"
#include "text/hextext.h"

#include <algorithm>
#include <array>

namespace mifare {

namespace {

namespace text {
const QString requestOk = QStringLiteral("寻卡成功！");
const QString requestFailed = QStringLiteral("寻卡失败！");
const QString antiCollisionOk = QStringLiteral("防冲突成功！");
const QString antiCollisionFailed = QStringLiteral("防冲突失败！");
const QString selectOk = QStringLiteral("选择卡成功！");
const QString selectFailed = QStringLiteral("选择卡失败！");
const QString haltOk = QStringLiteral("终止卡成功！");
const QString haltFailed = QStringLiteral("终止卡失败！");
const QString keyIncomplete = QStringLiteral("请输入完整的密码！");
const QString keyInvalid = QStringLiteral("请输入正确的密码！");
const QString authOk = QStringLiteral("校验扇区%1密码成功！");
const QString authFailed = QStringLiteral("校验扇区密码失败！");
const QString readOk = QStringLiteral("读数据块%1成功！");
const QString readFailed = QStringLiteral("读数据块失败！");
const QString writeOk = QStringLiteral("写数据块%1成功！");
const QString writeFailed = QStringLiteral("写数据块失败！");
const QString dataIncomplete = QStringLiteral("请输入完整的数据！");
const QString dataInvalid = QStringLiteral("请输入正确的数据！");
const QString initOk = QStringLiteral("初始化块%1成功！");
const QString initFailed = QStringLiteral("初始化数据块失败！");
const QString valueOk = QStringLiteral("块%1值操作成功！");
const QString valueFailed = QStringLiteral("块值操作失败！");
const QString typeUnknown = QStringLiteral("未知类型");
} // namespace text

using cardlayout::BlockSize;
using cardlayout::KeySize;

} // namespace

CardOps::CardOps(ReaderLink &link, Console &console)
    : m_link(link)
    , m_console(console)
{}

QString CardOps::cardTypeText(quint8 code)
{
    switch (code) {
    case 1:
        return QStringLiteral("MifareOne");
    case 2:
        return QStringLiteral("MifarePro");
    case 3:
        return QStringLiteral("MifareLight");
    default:
        return text::typeUnknown;
    }
}

bool CardOps::transactOk()
{
    return m_link.Transact() == ReaderLink::ResultOk;
}

bool CardOps::request(quint8 command)
{
    m_link.setRequest(command, {m_link.FRequestMode});
    if (!transactOk()) {
        m_console.appendLog(text::requestFailed);
        return false;
    }
    m_console.appendLog(text::requestOk);
    m_console.showCardType(cardTypeText(m_link.FFrame[2]));
    return true;
}

bool CardOps::RequestCard()
{
    return request(frame::CmdRequest);
}

bool CardOps::RequestWithSerial()
{
    if (!request(frame::CmdRequestWithSerial))
        return false;
    m_console.showSerialNumber(hextext::toHex(&m_link.FFrame[3], 4));
    return true;
}

bool CardOps::AntiCollision()
{
    m_link.setRequest(frame::CmdAntiCollision);
    if (!transactOk()) {
        m_console.appendLog(text::antiCollisionFailed);
        return false;
    }
    m_console.showSerialNumber(hextext::toHex(&m_link.FFrame[2], 4));
    m_console.appendLog(text::antiCollisionOk);
    return true;
}

bool CardOps::SelectCard()
{
    m_link.setRequest(frame::CmdSelect);
    const bool ok = transactOk();
    m_console.appendLog(ok ? text::selectOk : text::selectFailed);
    return ok;
}

bool CardOps::HaltCard()
{
    m_link.setRequest(frame::CmdHalt);
    const bool ok = transactOk();
    m_console.appendLog(ok ? text::haltOk : text::haltFailed);
    return ok;
}

bool CardOps::AuthSector(quint8 keyMode, quint8 sector, const QString &keyText)
{
    std::array<quint8, KeySize> key{};
    if (keyMode == 2 || keyMode == 3) {
        switch (hextext::parsePairs(keyText, key.data(), KeySize)) {
        case hextext::Parse::WrongLength:
            m_console.notice(text::keyIncomplete);
            return false;
        case hextext::Parse::BadPair:
            m_console.notice(text::keyInvalid);
            return false;
        case hextext::Parse::Ok:
            break;
        }
    }
    if (!AuthKey(keyMode, sector, key)) {
        m_console.appendLog(text::authFailed);
        return false;
    }
    m_console.appendLog(text::authOk.arg(sector));
    return true;
}

bool CardOps::AuthStoredKey(quint8 keyMode, quint8 sector)
{
    m_link.setRequest(frame::CmdAuthenticate, {sector, keyMode});
    return transactOk();
}

bool CardOps::AuthKey(quint8 keyMode, quint8 sector, const std::array<quint8, KeySize> &key)
{
    if (keyMode != 2 && keyMode != 3)
        return AuthStoredKey(keyMode, sector);
    // Sector, key mode and the key.
    std::array<quint8, 2 + KeySize> data{sector, keyMode};
    std::copy(key.begin(), key.end(), &data[2]);
    m_link.setRequest(frame::CmdAuthenticate, data);
    return transactOk();
}

bool CardOps::PrepareSector(quint8 sector, int keyMode, const QString &keyText)
{
    if (!RequestWithSerial())
        return false;
    return AuthSector(quint8(keyMode), sector, keyText);
}

bool CardOps::ReadBlock(quint8 block, QString &blockText)
{
    blockText.clear();
    m_link.setRequest(frame::CmdReadBlock, {block});
    if (!transactOk())
        return false;
    blockText = hextext::toHex(&m_link.FFrame[2], BlockSize);
    return true;
}

bool CardOps::ReadBlockLogged(quint8 block, QString &blockText)
{
    const bool ok = ReadBlock(block, blockText);
    m_console.appendLog(ok ? text::readOk.arg(block) : text::readFailed);
    return ok;
}

bool CardOps::WriteBlock(quint8 block, const QString &blockText)
{
    // Block number and data. Converted into a copy: a refused text must leave no half-built
    // request behind.
    std::array<quint8, 1 + BlockSize> data{block};
    switch (hextext::parsePairs(blockText, &data[1], BlockSize)) {
    case hextext::Parse::WrongLength:
        m_console.notice(text::dataIncomplete);
        return false;
    case hextext::Parse::BadPair:
        m_console.notice(text::dataInvalid);
        return false;
    case hextext::Parse::Ok:
        break;
    }
    m_link.setRequest(frame::CmdWriteBlock, data);
    return transactOk();
}

bool CardOps::WriteBlockLogged(quint8 block, const QString &blockText)
{
    const bool ok = WriteBlock(block, blockText);
    m_console.appendLog(ok ? text::writeOk.arg(block) : text::writeFailed);
    return ok;
}

bool CardOps::InitValueBlock(quint8 block)
{
    const auto image = valueblock::image(0, block);
    const bool ok = WriteBlock(block, hextext::toHex(image.data(), int(image.size())));
    m_console.appendLog(ok ? text::initOk.arg(block) : text::initFailed);
    return ok;
}

bool CardOps::ValueCommand(bool increment, quint8 block, quint32 operand)
{
    // The block is both source and destination; the operand goes most significant byte first.
    m_link.setRequest(frame::CmdValue,
                      {quint8(increment ? 1 : 0),
                       block,
                       block,
                       quint8(operand >> 24),
                       quint8(operand >> 16),
                       quint8(operand >> 8),
                       quint8(operand)});
    const bool ok = transactOk();
    m_console.appendLog(ok ? text::valueOk.arg(block) : text::valueFailed);
    return ok;
}

} // namespace mifare
