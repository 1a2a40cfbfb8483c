#include "card/blockinfo.h"

#include "card/block0.h"
#include "protocol/accessrules.h"
#include "text/hextext.h"

#include <QStringList>

namespace mifare {

namespace blockinfo {

namespace {

using accessrules::Who;

// Never "|": the hint display keeps only what follows one.
namespace text {
const QString serial = QStringLiteral("序列号：%1，");
const QString checkOk = QStringLiteral("校验字节正确");
const QString checkWrong = QStringLiteral("校验字节错误（应为%1）");
const QString typeBytes = QStringLiteral("；SAK %1，ATQA %2");
const QString value = QStringLiteral("值：%1（0x%2），地址 %3");
const QString notValue = QStringLiteral("不是值块");
const QString inconsistent = QStringLiteral("控制位不一致：卡片会锁死整个扇区");
const QString consistent = QStringLiteral("控制位一致");
const QString transport = QStringLiteral("传输配置");
const QString keyBReadable = QStringLiteral("密码B可读，不能作密码");
const QString oneBlock = QStringLiteral("块%1：%2");
const QString twoBlocks = QStringLiteral("块%1、%2：%3");
const QString blockRange = QStringLiteral("块%1–%2：%3");
const QString allData = QStringLiteral("读、写、加值、减值均%1");
const QString eachData = QStringLiteral("读%1，写%2，加值%3，减值%4");
const QString readWrite = QStringLiteral("%1读写%2");
const QString readThenWrite = QStringLiteral("%1读%2、写%3");
const QString keyA = QStringLiteral("密码A");
const QString accessBits = QStringLiteral("控制位");
const QString keyB = QStringLiteral("密码B");
const QString never = QStringLiteral("禁止");
const QString a = QStringLiteral("A");
const QString b = QStringLiteral("B");
const QString either = QStringLiteral("A或B");
const QString separator = QStringLiteral("；");
} // namespace text

using cardlayout::AccessOffset;

const QString &who(Who keys)
{
    switch (keys) {
    case accessrules::KeyA:
        return text::a;
    case accessrules::KeyB:
        return text::b;
    case accessrules::KeyAOrB:
        return text::either;
    case accessrules::Never:
        break;
    }
    return text::never;
}

QString dataAccess(int condition)
{
    const accessrules::DataAccess &rule = accessrules::DataRules[condition];
    if (rule.read == rule.write && rule.read == rule.increment && rule.read == rule.decrement)
        return text::allData.arg(who(rule.read));
    return text::eachData.arg(who(rule.read),
                              who(rule.write),
                              who(rule.increment),
                              who(rule.decrement));
}

QString part(const QString &name, Who read, Who write)
{
    if (read == write)
        return text::readWrite.arg(name, who(read));
    return text::readThenWrite.arg(name, who(read), who(write));
}

QString trailerAccess(int condition)
{
    const accessrules::TrailerAccess &rule = accessrules::TrailerRules[condition];
    return QStringList{part(text::keyA, rule.keyARead, rule.keyAWrite),
                       part(text::accessBits, rule.accessBitsRead, rule.accessBitsWrite),
                       part(text::keyB, rule.keyBRead, rule.keyBWrite)}
            .join(QStringLiteral("，"));
}

QString blocks(int first, int last, const QString &access)
{
    if (first == last)
        return text::oneBlock.arg(first).arg(access);
    if (last == first + 1)
        return text::twoBlocks.arg(first).arg(last).arg(access);
    return text::blockRange.arg(first).arg(last).arg(access);
}

} // namespace

std::optional<Block> parseBlock(QStringView text)
{
    // The byte count of GB2312 is what the block write checks; a character that counts
    // twice is no hex digit anyway.
    Block block{};
    if (hextext::parsePairs(text.toString(), block.data(), cardlayout::BlockSize)
        != hextext::Parse::Ok) {
        return std::nullopt;
    }
    return block;
}

std::optional<Value> decodeValue(const Block &block)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i) {
        if (block[i] != block[8 + i] || block[i] != quint8(~block[4 + i]))
            return std::nullopt;
        value |= quint32(block[i]) << (8 * i);
    }
    const quint8 address = block[12];
    if (block[14] != address || block[13] != quint8(~address) || block[15] != quint8(~address))
        return std::nullopt;
    return Value{qint32(value), address};
}

QString describeManufacturer(const Block &block)
{
    const quint8 check = block0::checkByte(block);
    const QString checkText = block[4] == check ? text::checkOk
                                                : text::checkWrong.arg(hextext::toHex(&check, 1));
    return text::serial.arg(hextext::toHex(block.data(), 4)) + checkText
           + text::typeBytes.arg(hextext::toHex(&block[5], 1), hextext::toHex(&block[6], 2));
}

QString describeTrailer(int block, const Block &bytes)
{
    const std::optional<accessrules::Conditions> conditions = accessrules::decode(
            &bytes[AccessOffset]);
    if (!conditions)
        return text::inconsistent;

    QStringList parts;
    if (*conditions == accessrules::TransportConfiguration)
        parts << text::transport;

    // Neighbouring data blocks under the same condition share one entry.
    const int first = block - cardlayout::TrailerRow;
    int run = 0;
    for (int row = 1; row <= cardlayout::TrailerRow; ++row) {
        if (row == cardlayout::TrailerRow || (*conditions)[row] != (*conditions)[run]) {
            parts << blocks(first + run, first + row - 1, dataAccess((*conditions)[run]));
            run = row;
        }
    }
    const int trailerCondition = (*conditions)[cardlayout::TrailerRow];
    parts << text::oneBlock.arg(block).arg(trailerAccess(trailerCondition));
    if (accessrules::keyBReadable(trailerCondition))
        parts << text::keyBReadable;
    parts << text::consistent;
    return parts.join(text::separator);
}

QString describeValue(const Block &block)
{
    const std::optional<Value> value = decodeValue(block);
    if (!value)
        return text::notValue;
    // The hex form is the 32-bit two's complement, as the card stores it.
    const QString hex = QStringLiteral("%1").arg(quint32(value->value), 8, 16, QLatin1Char('0'));
    return text::value.arg(value->value).arg(hex.toUpper()).arg(value->address);
}

QString describe(int block, QStringView text)
{
    if (block < 0 || block >= cardlayout::BlockCount)
        return {};
    const std::optional<Block> bytes = parseBlock(text);
    if (!bytes)
        return {};
    if (block == 0)
        return describeManufacturer(*bytes);
    if (cardlayout::isTrailer(block))
        return describeTrailer(block, *bytes);
    return describeValue(*bytes);
}

} // namespace blockinfo

} // namespace mifare
