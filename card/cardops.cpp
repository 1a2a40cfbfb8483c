#include "card/cardops.h"

#include "card/cardtexts.h"
#include "card/console.h"
#include "card/valueblock.h"
#include "protocol/frame.h"
#include "text/hextext.h"

#include <algorithm>

namespace mifare {

namespace {

namespace text {
const QString antiCollisionOk = QStringLiteral("防冲突成功！");
const QString antiCollisionFailed = QStringLiteral("防冲突失败！");
const QString selectOk = QStringLiteral("选择卡成功！");
const QString selectFailed = QStringLiteral("选择卡失败！");
const QString haltOk = QStringLiteral("终止卡成功！");
const QString haltFailed = QStringLiteral("终止卡失败！");
const QString initOk = QStringLiteral("初始化块%1成功！");
const QString initFailed = QStringLiteral("初始化数据块失败！");
const QString valueOk = QStringLiteral("块%1值操作成功！");
const QString valueFailed = QStringLiteral("块值操作失败！");
const QString typeUnknown = QStringLiteral("未知类型");
} // namespace text

// The length comes from T, not from the span: the span must hold at least that many bytes, as
// copy_n does not check. The callers here use it once the reply is ok.
template<typename T>
T copied(std::span<const quint8> bytes)
{
    T value{};
    std::copy_n(bytes.begin(), value.size(), value.begin());
    return value;
}

// What a command that carries nothing back came to.
Answer<> done(const ReaderLink::Reply &reply)
{
    Answer<> answer{reply.result, {}};
    // Answer::ok() looks at the optional and not at the result, so even a command without data
    // needs its empty value put in to count as done.
    if (reply.ok())
        answer.value.emplace();
    return answer;
}

} // namespace

// Both are kept as references and must outlive this object.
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

Answer<CardIdentity> CardOps::findCard()
{
    return identify(frame::CmdRequestWithSerial);
}

Answer<> CardOps::authenticate(KeyMode mode, quint8 sector, const Key &key)
{
    // The sector and the key mode, and the key itself with the modes that carry one.
    std::array<quint8, 2 + cardlayout::KeySize> data{sector, quint8(mode)};
    std::copy(key.begin(), key.end(), &data[2]);
    // A mode without a key sends 2 bytes, one with a key 2 + 6 = 8. The key is copied in either
    // way, but the shorter span leaves it out.
    const std::size_t size = carriesKey(mode) ? data.size() : 2;
    return done(m_link.exchange(frame::CmdAuthenticate, std::span<const quint8>(data.data(), size)));
}

Answer<Block> CardOps::readBlock(quint8 block)
{
    const ReaderLink::Reply reply = m_link.exchange(frame::CmdReadBlock, {block});
    Answer<Block> answer{reply.result, {}};
    if (reply.ok())
        answer.value = copied<Block>(reply.data);
    return answer;
}

Answer<> CardOps::writeBlock(quint8 block, const Block &data)
{
    // The block number, then its 16 bytes.
    std::array<quint8, 1 + cardlayout::BlockSize> request{block};
    std::copy(data.begin(), data.end(), &request[1]);
    return done(m_link.exchange(frame::CmdWriteBlock, request));
}

Answer<CardIdentity> CardOps::identify(quint8 command)
{
    // The request mode is read from the link at each call, so a change to it takes effect with the
    // next request.
    const ReaderLink::Reply reply = m_link.exchange(command, {m_link.FRequestMode});
    Answer<CardIdentity> answer{reply.result, {}};
    if (reply.ok()) {
        answer.value = CardIdentity{reply.data[0], {}};
        // The type is byte 0 of the reply and the UID starts at byte 1. After the plain request
        // the UID stays all zeros, which means not asked for, not a card with that number.
        if (command == frame::CmdRequestWithSerial)
            answer.value->uid = copied<Uid>(reply.data.subspan(1));
    }
    return answer;
}

Answer<CardIdentity> CardOps::request(quint8 command)
{
    const Answer<CardIdentity> answer = identify(command);
    if (!answer) {
        m_console.appendLog(cardtext::requestFailed);
        return answer;
    }
    m_console.appendProgress(cardtext::requestOk);
    m_console.showCardType(cardTypeText(answer.value->type));
    return answer;
}

bool CardOps::RequestCard()
{
    return request(frame::CmdRequest).ok();
}

Answer<CardIdentity> CardOps::RequestWithSerial()
{
    const Answer<CardIdentity> found = request(frame::CmdRequestWithSerial);
    if (found)
        m_console.showSerialNumber(hextext::toHex(found.value->uid));
    return found;
}

// This reply has no type byte in front: the serial number starts at byte 0, not at byte 1 as in
// identify(). The card type on display is left as it is.
bool CardOps::AntiCollision()
{
    const ReaderLink::Reply reply = m_link.exchange(frame::CmdAntiCollision);
    if (!reply.ok()) {
        m_console.appendLog(text::antiCollisionFailed);
        return false;
    }
    m_console.showSerialNumber(hextext::toHex(reply.data.first(std::tuple_size_v<Uid>)));
    m_console.appendLog(text::antiCollisionOk);
    return true;
}

bool CardOps::SelectCard()
{
    const bool ok = m_link.exchange(frame::CmdSelect).ok();
    m_console.appendLog(ok ? text::selectOk : text::selectFailed);
    return ok;
}

bool CardOps::HaltCard()
{
    const bool ok = m_link.exchange(frame::CmdHalt).ok();
    m_console.appendLog(ok ? text::haltOk : text::haltFailed);
    return ok;
}

bool CardOps::AuthSector(KeyMode mode, quint8 sector, const QString &keyText)
{
    Key key{};
    // With a mode that carries no key the text is not even parsed, so an empty or half-typed field
    // does no harm; the zero key passed on is then not sent.
    if (carriesKey(mode)) {
        const hextext::Parse parse = hextext::parsePairs(keyText, key.data(), int(key.size()));
        if (const std::optional<QString> notice = cardtext::parseNotice(parse,
                                                                        cardtext::Typed::Key)) {
            // A bad key text gets the box but no log line, since no authentication was tried.
            m_console.notice(*notice);
            return false;
        }
    }
    if (!authenticate(mode, sector, key).ok()) {
        m_console.appendLog(cardtext::authFailed);
        return false;
    }
    m_console.appendLog(cardtext::authOk.arg(sector));
    return true;
}

// The && stops at a card that was not found, so no authentication is sent then. The key text is
// parsed in the second step, so the notice for a bad one comes after the request has gone out and
// been logged.
bool CardOps::PrepareSector(quint8 sector, KeyMode mode, const QString &keyText)
{
    return RequestWithSerial() && AuthSector(mode, sector, keyText);
}

bool CardOps::ReadBlockLogged(quint8 block, QString &blockText)
{
    const Answer<Block> read = readBlock(block);
    // Cleared on failure, so that the caller does not go on showing what an earlier read left in
    // the text.
    blockText = read.ok() ? hextext::toHex(*read.value) : QString();
    m_console.appendLog(read.ok() ? cardtext::readOk.arg(block) : cardtext::readFailed);
    return read.ok();
}

std::optional<Block> CardOps::blockOf(const QString &blockText)
{
    Block data{};
    const hextext::Parse parse = hextext::parsePairs(blockText, data.data(), int(data.size()));
    if (const std::optional<QString> notice = cardtext::parseNotice(parse, cardtext::Typed::Data)) {
        m_console.notice(*notice);
        return std::nullopt;
    }
    return data;
}

// False stands both for a text that did not parse and for a write that failed; a caller that must
// tell them apart has to parse first.
bool CardOps::WriteBlockText(quint8 block, const QString &blockText)
{
    const std::optional<Block> data = blockOf(blockText);
    return data && writeBlock(block, *data).ok();
}

// A bad text therefore gets its box from blockOf and the failure line in the log as well.
bool CardOps::WriteBlockLogged(quint8 block, const QString &blockText)
{
    const bool ok = WriteBlockText(block, blockText);
    m_console.appendLog(ok ? cardtext::writeOk.arg(block) : cardtext::writeFailed);
    return ok;
}

// The image is made from 0 and the block's own number and goes out as an ordinary write of 16
// bytes, so whatever the block held is replaced.
bool CardOps::InitValueBlock(quint8 block)
{
    const bool ok = writeBlock(block, valueblock::image(0, block)).ok();
    m_console.appendLog(ok ? text::initOk.arg(block) : text::initFailed);
    return ok;
}

Answer<> CardOps::value(bool increment, quint8 block, quint8 destination, quint32 operand)
{
    // The operand goes most significant byte first.
    return done(m_link.exchange(frame::CmdValue,
                                {quint8(increment ? 1 : 0),
                                 block,
                                 destination,
                                 quint8(operand >> 24),
                                 quint8(operand >> 16),
                                 quint8(operand >> 8),
                                 quint8(operand)}));
}

bool CardOps::ValueCommand(bool increment, quint8 block, quint32 operand)
{
    // The block is both source and destination.
    const bool ok = value(increment, block, block, operand).ok();
    m_console.appendLog(ok ? text::valueOk.arg(block) : text::valueFailed);
    return ok;
}

} // namespace mifare
