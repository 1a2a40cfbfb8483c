#pragma once

#include "workbench/mapblock.h"

#include <QColor>
#include <QString>

namespace mifare {

// What each byte of a card image is, for the map's colours and for what a screen reader says
// of a cell: the parts of block 0, a trailer's keys and access bytes, a value block's value
// and address, plain data, or a byte nobody knows.
namespace bytekind {

enum class Kind {
    Unknown,
    Uid,
    CheckByte,
    Sak,
    Atqa,
    Maker,
    Data,
    Value,
    ValueAddress,
    KeyA,
    AccessBits,
    UserByte,
    KeyB,
};

Kind of(const mapblock::View &block, int byte);
// A byte that is not what it must be: block 0's check byte, SAK or ATQA as a 1K card has them,
// or access bits that disagree with their inverted copies.
bool wrong(const mapblock::View &block, int byte);
// Whether the block holds a value block: all 16 bytes known and in the value layout.
bool isValueBlock(const mapblock::View &block);

// What the kind is called, as a screen reader says it after the byte.
QString name(Kind kind);
// The colour of the cell; an invalid colour leaves the view's own.
QColor background(Kind kind);

// One line on the whole block, for the map's last column: the serial number and its checks, a
// value and its address, a trailer's access bits in short.
QString summary(const mapblock::View &block);

} // namespace bytekind

} // namespace mifare
