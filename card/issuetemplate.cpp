#include "card/issuetemplate.h"

#include "card/valueblock.h"

#include <QStringList>

#include <limits>

namespace mifare {

namespace {
namespace text {
const QString badNumber = QStringLiteral(
        "编号位置应为“块:偏移:长度:形式”，形式为be、le、bcd或dec，不是“%1”！");
const QString numberOutside = QStringLiteral("编号超出块%1：偏移%2加长度%3大于16！");
const QString badValue = QStringLiteral("值块应为“块=金额”，不是“%1”！");
const QString notADataBlock = QStringLiteral("块%1不是数据块：编号和值块只能写在数据块中！");
const QString unknownBlock = QStringLiteral("模板中块%1不完整，不能写入编号或值块！");
const QString twice = QStringLiteral("块%1既是编号又是值块！");
} // namespace text

struct FormName
{
    const char *name;
    IssueTemplate::Number::Form form;
};

constexpr FormName FormNames[] = {
        {"be", IssueTemplate::Number::Form::BigEndian},
        {"le", IssueTemplate::Number::Form::LittleEndian},
        {"bcd", IssueTemplate::Number::Form::Bcd},
        {"dec", IssueTemplate::Number::Form::Decimal},
};

std::optional<int> decimal(const QString &text, int min, int max)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || text.isEmpty() || !text.at(0).isDigit() || value < min || value > max)
        return std::nullopt;
    return value;
}

bool dataBlock(int block)
{
    return block > 0 && block < cardlayout::BlockCount && !cardlayout::isTrailer(block);
}

} // namespace

std::optional<IssueTemplate::Number> IssueTemplate::Number::parse(const QString &text,
                                                                  QString &error)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    error = text::badNumber.arg(text);
    if (parts.size() != 4)
        return std::nullopt;
    const std::optional<int> block = decimal(parts.at(0), 0, cardlayout::BlockCount - 1);
    const std::optional<int> offset = decimal(parts.at(1), 0, cardlayout::BlockSize - 1);
    const std::optional<int> length = decimal(parts.at(2), 1, cardlayout::BlockSize);
    if (!block || !offset || !length)
        return std::nullopt;
    for (const FormName &name : FormNames) {
        if (parts.at(3).compare(QLatin1String(name.name), Qt::CaseInsensitive) != 0)
            continue;
        if (*offset + *length > cardlayout::BlockSize) {
            error = text::numberOutside.arg(*block).arg(*offset).arg(*length);
            return std::nullopt;
        }
        error.clear();
        return Number{*block, *offset, *length, name.form};
    }
    return std::nullopt;
}

qint64 IssueTemplate::Number::largest() const
{
    // What fits the field, within what a signed 64-bit count can reach.
    const int digits = form == Form::Decimal ? length : form == Form::Bcd ? 2 * length : 0;
    if (digits > 0) {
        qint64 limit = 1;
        for (int i = 0; i < digits && limit <= std::numeric_limits<qint64>::max() / 10; ++i)
            limit *= 10;
        return limit - 1;
    }
    return length >= 8 ? std::numeric_limits<qint64>::max() : (qint64(1) << (8 * length)) - 1;
}

void IssueTemplate::Number::write(Block &data, qint64 number) const
{
    quint64 rest = quint64(number);
    for (int i = 0; i < length; ++i) {
        // From the last byte of the field, where the least significant part goes, but for
        // little endian, where it goes first.
        const int at = form == Form::LittleEndian ? offset + i : offset + length - 1 - i;
        switch (form) {
        case Form::BigEndian:
        case Form::LittleEndian:
            data[at] = quint8(rest & 0xFF);
            rest >>= 8;
            break;
        case Form::Bcd:
            data[at] = quint8((rest / 10 % 10) << 4 | rest % 10);
            rest /= 100;
            break;
        case Form::Decimal:
            data[at] = quint8('0' + rest % 10);
            rest /= 10;
            break;
        }
    }
}

std::optional<IssueTemplate::Value> IssueTemplate::Value::parse(const QString &text, QString &error)
{
    const QStringList parts = text.split(QLatin1Char('='));
    bool ok = false;
    const qint32 amount = parts.size() == 2 ? parts.at(1).toInt(&ok) : 0;
    const std::optional<int> block = parts.size() == 2
                                             ? decimal(parts.at(0), 0, cardlayout::BlockCount - 1)
                                             : std::nullopt;
    if (!block || !ok) {
        error = text::badValue.arg(text);
        return std::nullopt;
    }
    error.clear();
    return Value{*block, amount};
}

std::optional<QString> IssueTemplate::problem() const
{
    QList<int> blocks;
    if (number)
        blocks.append(number->block);
    for (const Value &value : values) {
        if (blocks.contains(value.block))
            return text::twice.arg(value.block);
        blocks.append(value.block);
    }
    for (const int block : std::as_const(blocks)) {
        if (!dataBlock(block))
            return text::notADataBlock.arg(block);
    }
    // A number goes into the template's block; the rest of it must be known.
    if (number && !image.isKnown(number->block))
        return text::unknownBlock.arg(number->block);
    return std::nullopt;
}

CardImage IssueTemplate::cardFor(qint64 serial) const
{
    CardImage card = image;
    if (number) {
        Block data = card.block(number->block);
        number->write(data, serial);
        card.setBlock(number->block, data);
    }
    for (const Value &value : values)
        card.setBlock(value.block, valueblock::image(value.amount, quint8(value.block)));
    return card;
}

} // namespace mifare
