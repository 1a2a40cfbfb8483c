#include "card/cardops.h"

#include "card/console.h"
#include "card/hextext.h"
#include "card/valueblock.h"
#include "link/readerlink.h"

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

constexpr int KeyBytes = 6;
constexpr int BlockBytes = 16;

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
    auto &f = m_link.FFrame;
    f[0] = 3;
    f[1] = command;
    f[2] = m_link.FRequestMode;
    if (!transactOk()) {
        m_console.appendLog(text::requestFailed);
        return false;
    }
    m_console.appendLog(text::requestOk);
    m_console.showCardType(cardTypeText(f[2]));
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
    auto &f = m_link.FFrame;
    f[0] = 2;
    f[1] = frame::CmdAntiCollision;
    if (!transactOk()) {
        m_console.appendLog(text::antiCollisionFailed);
        return false;
    }
    m_console.showSerialNumber(hextext::toHex(&f[2], 4));
    m_console.appendLog(text::antiCollisionOk);
    return true;
}

bool CardOps::SelectCard()
{
    m_link.FFrame[0] = 2;
    m_link.FFrame[1] = frame::CmdSelect;
    const bool ok = transactOk();
    m_console.appendLog(ok ? text::selectOk : text::selectFailed);
    return ok;
}

bool CardOps::HaltCard()
{
    m_link.FFrame[0] = 2;
    m_link.FFrame[1] = frame::CmdHalt;
    const bool ok = transactOk();
    m_console.appendLog(ok ? text::haltOk : text::haltFailed);
    return ok;
}

bool CardOps::AuthSector(quint8 keyMode, quint8 sector, const QString &keyText)
{
    auto &f = m_link.FFrame;
    if (keyMode == 2 || keyMode == 3) {
        switch (hextext::parsePairs(keyText, &f[4], KeyBytes)) {
        case hextext::Parse::WrongLength:
            m_console.notice(text::keyIncomplete);
            return false;
        case hextext::Parse::BadPair:
            m_console.notice(text::keyInvalid);
            return false;
        case hextext::Parse::Ok:
            break;
        }
        f[0] = 10;
    } else {
        f[0] = 4;
    }
    f[1] = frame::CmdAuthenticate;
    f[2] = sector;
    f[3] = keyMode;
    if (!transactOk()) {
        m_console.appendLog(text::authFailed);
        return false;
    }
    m_console.appendLog(text::authOk.arg(sector));
    return true;
}

bool CardOps::AuthStoredKey(quint8 keyMode, quint8 sector)
{
    auto &f = m_link.FFrame;
    f[0] = 4;
    f[1] = frame::CmdAuthenticate;
    f[2] = sector;
    f[3] = keyMode;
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
    auto &f = m_link.FFrame;
    f[0] = 3;
    f[1] = frame::CmdReadBlock;
    f[2] = block;
    if (!transactOk())
        return false;
    blockText = hextext::toHex(&f[2], BlockBytes);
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
    auto &f = m_link.FFrame;
    // Convert into a copy: a refused text must leave no half-built request behind.
    quint8 bytes[BlockBytes];
    switch (hextext::parsePairs(blockText, bytes, BlockBytes)) {
    case hextext::Parse::WrongLength:
        m_console.notice(text::dataIncomplete);
        return false;
    case hextext::Parse::BadPair:
        m_console.notice(text::dataInvalid);
        return false;
    case hextext::Parse::Ok:
        break;
    }
    f[0] = 19;
    f[1] = frame::CmdWriteBlock;
    f[2] = block;
    std::copy(std::begin(bytes), std::end(bytes), &f[3]);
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
    auto &f = m_link.FFrame;
    f[0] = 9;
    f[1] = frame::CmdValue;
    f[2] = increment ? 1 : 0;
    f[3] = block;
    f[4] = block;
    f[5] = quint8(operand >> 24);
    f[6] = quint8(operand >> 16);
    f[7] = quint8(operand >> 8);
    f[8] = quint8(operand);
    const bool ok = transactOk();
    m_console.appendLog(ok ? text::valueOk.arg(block) : text::valueFailed);
    return ok;
}
