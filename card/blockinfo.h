#pragma once

#include "protocol/card.h"
#include "protocol/cardlayout.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace mifare {

// One line that says what a block's 16 bytes mean, for the hint of a row that holds it: the
// manufacturer block's serial number and type bytes, a trailer's access conditions, or the
// value of a value block.
namespace blockinfo {

// The block an edit holds: exactly 32 hexadecimal digits, as the block write takes them.
std::optional<Block> parseBlock(QStringView text);

struct Value
{
    qint32 value = 0;
    quint8 address = 0;
};

// Nothing unless the block has the value block layout: the value, its inverse and the value
// again, then the address, its inverse, the address and its inverse.
std::optional<Value> decodeValue(const Block &block);

QString describeManufacturer(const Block &block);
// `block` names the trailer, so that its data blocks are given by their own numbers.
QString describeTrailer(int block, const Block &bytes);
QString describeValue(const Block &block);

// Empty when the text holds no block or the number is no block of the card.
QString describe(int block, QStringView text);

} // namespace blockinfo

} // namespace mifare
