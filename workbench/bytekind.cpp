#include "workbench/bytekind.h"

#include "card/block0.h"
#include "card/blockinfo.h"
#include "protocol/accessrules.h"
#include "text/hextext.h"

namespace mifare::bytekind {

namespace {

namespace text {
const QString unknown = QStringLiteral("未知");
const QString uid = QStringLiteral("卡号");
const QString checkByte = QStringLiteral("校验字节");
const QString sak = QStringLiteral("SAK");
const QString atqa = QStringLiteral("ATQA");
const QString maker = QStringLiteral("厂商数据");
const QString data = QStringLiteral("数据");
const QString value = QStringLiteral("值");
const QString valueAddress = QStringLiteral("值块地址");
const QString keyA = QStringLiteral("密码A");
const QString accessBits = QStringLiteral("控制位");
const QString userByte = QStringLiteral("控制位后的用户字节");
const QString keyB = QStringLiteral("密码B");
const QString notRead = QStringLiteral("未读出");
const QString partlyKnown = QStringLiteral("部分未知");
const QString block0 = QStringLiteral("卡号%1，%2，SAK %3，ATQA %4");
const QString checkOk = QStringLiteral("校验字节正确");
const QString checkWrong = QStringLiteral("校验字节错误（应为%1）");
const QString valueBlock = QStringLiteral("值块：%1，地址%2");
const QString transport = QStringLiteral("控制位%1：出厂设置");
const QString changeable = QStringLiteral("控制位%1");
const QString fixed = QStringLiteral("控制位%1：永久固定，不能再改");
const QString blocking = QStringLiteral("控制位%1不一致：扇区将被锁死");
const QString accessUnknown = QStringLiteral("控制位未知");
} // namespace text

constexpr int SakByte = 5;
constexpr int CheckByteIndex = 4;

bool allKnown(const mapblock::View &block, int first, int count)
{
    for (int i = first; i < first + count; ++i) {
        if (!block.known(i))
            return false;
    }
    return true;
}

Kind block0Kind(int byte)
{
    if (byte < CheckByteIndex)
        return Kind::Uid;
    if (byte == CheckByteIndex)
        return Kind::CheckByte;
    if (byte == SakByte)
        return Kind::Sak;
    if (byte < 8)
        return Kind::Atqa;
    return Kind::Maker;
}

Kind trailerKind(int byte)
{
    if (byte < cardlayout::AccessOffset)
        return Kind::KeyA;
    if (byte < cardlayout::AccessOffset + 3)
        return Kind::AccessBits;
    if (byte < cardlayout::KeyBOffset)
        return Kind::UserByte;
    return Kind::KeyB;
}

} // namespace

bool isValueBlock(const mapblock::View &block)
{
    return block.block != 0 && !block.trailer() && block.mask == 0xFFFF
           && blockinfo::decodeValue(block.bytes).has_value();
}

Kind of(const mapblock::View &block, int byte)
{
    if (!block.known(byte))
        return Kind::Unknown;
    if (block.block == 0)
        return block0Kind(byte);
    if (block.trailer())
        return trailerKind(byte);
    if (isValueBlock(block))
        return byte < 12 ? Kind::Value : Kind::ValueAddress;
    return Kind::Data;
}

bool wrong(const mapblock::View &block, int byte)
{
    if (!block.known(byte))
        return false;
    const Block &bytes = block.bytes;
    if (block.block == 0) {
        switch (block0Kind(byte)) {
        case Kind::CheckByte:
            return allKnown(block, 0, 5) && bytes[4] != block0::checkByte(bytes);
        case Kind::Sak:
            return bytes[SakByte] != 0x08;
        case Kind::Atqa:
            return bytes[6] != 0x04 || bytes[7] != 0x00;
        default:
            return false;
        }
    }
    if (block.trailer() && trailerKind(byte) == Kind::AccessBits)
        return allKnown(block, cardlayout::AccessOffset, 3)
               && !accessrules::decode(trailer::accessBits(bytes));
    return false;
}

QString name(Kind kind)
{
    switch (kind) {
    case Kind::Unknown:
        return text::unknown;
    case Kind::Uid:
        return text::uid;
    case Kind::CheckByte:
        return text::checkByte;
    case Kind::Sak:
        return text::sak;
    case Kind::Atqa:
        return text::atqa;
    case Kind::Maker:
        return text::maker;
    case Kind::Data:
        return text::data;
    case Kind::Value:
        return text::value;
    case Kind::ValueAddress:
        return text::valueAddress;
    case Kind::KeyA:
        return text::keyA;
    case Kind::AccessBits:
        return text::accessBits;
    case Kind::UserByte:
        return text::userByte;
    case Kind::KeyB:
        return text::keyB;
    }
    return {};
}

QColor background(Kind kind)
{
    // Light enough for dark text on any theme; the view sets the text dark on them.
    switch (kind) {
    case Kind::Unknown:
        return QColor(0xD0, 0xD0, 0xD0);
    case Kind::Uid:
        return QColor(0xE6, 0xD2, 0xF5);
    case Kind::CheckByte:
        return QColor(0xD5, 0xB8, 0xEE);
    case Kind::Sak:
    case Kind::Atqa:
        return QColor(0xEE, 0xE0, 0xFA);
    case Kind::Maker:
        return QColor(0xF4, 0xEE, 0xFB);
    case Kind::Data:
        return {};
    case Kind::Value:
        return QColor(0xC8, 0xEB, 0xC8);
    case Kind::ValueAddress:
        return QColor(0xE0, 0xF4, 0xE0);
    case Kind::KeyA:
        return QColor(0xFF, 0xE0, 0xA8);
    case Kind::AccessBits:
        return QColor(0xBF, 0xDD, 0xFF);
    case Kind::UserByte:
        return QColor(0xDE, 0xEE, 0xFF);
    case Kind::KeyB:
        return QColor(0xFF, 0xC8, 0xD2);
    }
    return {};
}

QString summary(const mapblock::View &block)
{
    const quint16 mask = block.mask;
    if (mask == 0)
        return text::notRead;
    const Block &bytes = block.bytes;
    if (block.block == 0) {
        if (!allKnown(block, 0, 8))
            return text::partlyKnown;
        const quint8 check = block0::checkByte(bytes);
        const QString checkText = bytes[4] == check
                                          ? text::checkOk
                                          : text::checkWrong.arg(hextext::toHex(&check, 1));
        return text::block0.arg(hextext::toHex(bytes.data(), 4),
                                checkText,
                                hextext::toHex(&bytes[SakByte], 1),
                                hextext::toHex(&bytes[6], 2));
    }
    if (block.trailer()) {
        if (!allKnown(block, cardlayout::AccessOffset, 3))
            return text::accessUnknown;
        const QString access = hextext::toHex(trailer::accessBits(bytes), 3);
        switch (accessrules::judgeTrailer(trailer::accessBits(bytes))) {
        case accessrules::TrailerVerdict::BlocksSector:
            return text::blocking.arg(access);
        case accessrules::TrailerVerdict::FixedForGood:
            return text::fixed.arg(access);
        case accessrules::TrailerVerdict::Changeable:
            break;
        }
        return *accessrules::decode(trailer::accessBits(bytes))
                               == accessrules::TransportConfiguration
                       ? text::transport.arg(access)
                       : text::changeable.arg(access);
    }
    if (mask != 0xFFFF)
        return text::partlyKnown;
    if (const std::optional<blockinfo::Value> value = blockinfo::decodeValue(bytes))
        return text::valueBlock.arg(value->value).arg(value->address);
    return {};
}

} // namespace mifare::bytekind
