#pragma once

#include "card/cardimage.h"

#include <QList>
#include <QString>

#include <optional>

namespace mifare {

// What every card of a batch is given: one card image, and what makes each card its own, a
// number written into a block and value blocks set to an amount.
struct IssueTemplate
{
    // Where each card's number goes and how it is written.
    struct Number
    {
        enum class Form {
            BigEndian,    // binary, most significant byte first
            LittleEndian, // binary, least significant byte first
            Bcd,          // two decimal digits a byte
            Decimal,      // decimal digits as ASCII, zeros in front
        };
        int block = -1;
        int offset = 0;
        int length = 4;
        Form form = Form::BigEndian;

        // "BLOCK:OFFSET:LEN:FORM", FORM one of be, le, bcd, dec; error says what is wrong.
        static std::optional<Number> parse(const QString &text, QString &error);
        // The largest number the field holds.
        qint64 largest() const;
        void write(Block &block, qint64 number) const;
    };

    struct Value
    {
        int block = -1;
        qint32 amount = 0;

        // "BLOCK=AMOUNT".
        static std::optional<Value> parse(const QString &text, QString &error);
    };

    CardImage image;
    std::optional<Number> number;
    QList<Value> values;

    // Whatever makes the template unfit for a batch, before any card: a number or value in a
    // trailer, in block 0 or in a block the image does not know; nothing when it is fit.
    std::optional<QString> problem() const;
    // The card with that number.
    CardImage cardFor(qint64 number) const;
};

} // namespace mifare
