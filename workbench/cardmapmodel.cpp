#include "workbench/cardmapmodel.h"

#include "text/hextext.h"
#include "workbench/bytekind.h"

#include <QBrush>
#include <QFont>
#include <QFontDatabase>

namespace mifare {

namespace {

namespace text {
const QString sectorHeader = QStringLiteral("扇区");
const QString blockHeader = QStringLiteral("块");
const QString asciiHeader = QStringLiteral("文字");
const QString summaryHeader = QStringLiteral("说明");
const QString sector = QStringLiteral("扇区%1");
const QString block = QStringLiteral("块%1");
const QString blockOfSector = QStringLiteral("扇区%1的第%2块");
const QString byteCell = QStringLiteral("块%1 字节%2：%3");
const QString unknown = QStringLiteral("未知");
const QString asciiCell = QStringLiteral("块%1 文字：%2");
const QString summaryCell = QStringLiteral("块%1 说明：%2");
const QString noSummary = QStringLiteral("无");
const QString wrong = QStringLiteral("%1，不符");
const QString cardHolds = QStringLiteral("%1，卡上为%2");
const QString leftHolds = QStringLiteral("%1，左边的文件为%2");
const QString rightHolds = QStringLiteral("%1，右边的文件为%2");
const QString blockDiffers = QStringLiteral("%1，与卡不同");
const QString blockDiffersFromFile = QStringLiteral("%1，与另一个文件不同");
const QString unknownByte = QStringLiteral("--");
} // namespace text

QString asciiOf(const Block &bytes, quint16 mask)
{
    QString shown;
    for (int i = 0; i < cardlayout::BlockSize; ++i) {
        const quint8 byte = bytes[std::size_t(i)];
        if (!(mask >> i & 1))
            shown += QLatin1Char('-');
        else if (byte >= 0x20 && byte < 0x7F)
            shown += QLatin1Char(char(byte));
        else
            shown += QLatin1Char('.');
    }
    return shown;
}

QFont fixedFont()
{
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

} // namespace

CardMapModel::CardMapModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

void CardMapModel::setImage(const CardImage &image, int sectors)
{
    if (sectors != m_sectors) {
        beginResetModel();
        m_image = image;
        m_sectors = sectors;
        endResetModel();
        return;
    }
    m_image = image;
    emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

void CardMapModel::setDifferences(const QHash<int, WholeCard::Difference> &differences,
                                  OtherSide other)
{
    m_differences = differences;
    m_other = other;
    emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

void CardMapModel::setEditable(bool editable)
{
    if (editable == m_editable)
        return;
    m_editable = editable;
    emit dataChanged(index(0, FirstByteColumn), index(rowCount() - 1, AsciiColumn - 1));
}

int CardMapModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : mapblock::blockCount(m_sectors);
}

int CardMapModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

Qt::ItemFlags CardMapModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // A larger card's blocks after the first 64 are only shown: no card job takes them.
    if (index.isValid() && m_editable && isByteColumn(index.column())
        && blockOfRow(index.row()) < cardlayout::BlockCount) {
        flags |= Qt::ItemIsEditable;
    }
    return flags;
}

bool CardMapModel::differs(int block, int byte) const
{
    const auto found = m_differences.constFind(block);
    if (found == m_differences.cend())
        return false;
    const WholeCard::Difference &d = *found;
    const quint16 both = d.cardKnown & d.fileKnown;
    return (both >> byte & 1) && d.card[std::size_t(byte)] != d.file[std::size_t(byte)];
}

QString CardMapModel::otherByte(int block, int byte) const
{
    const WholeCard::Difference &d = m_differences[block];
    const bool otherIsCardSide = m_other != OtherSide::RightFile;
    const Block &bytes = otherIsCardSide ? d.card : d.file;
    const quint16 known = otherIsCardSide ? d.cardKnown : d.fileKnown;
    return hextext::toHex(bytes.data() + byte, 1, known >> byte & 1);
}

QVariant CardMapModel::byteData(int block, int byte, int role) const
{
    const mapblock::View view = mapblock::at(m_image, block);
    const bool known = view.known(byte);
    const quint8 value = view.bytes[std::size_t(byte)];
    const bytekind::Kind kind = bytekind::of(view, byte);
    switch (role) {
    case Qt::DisplayRole:
        return known ? hextext::toHex(&value, 1) : text::unknownByte;
    case Qt::EditRole:
        return known ? hextext::toHex(&value, 1) : QString();
    case Qt::AccessibleTextRole:
        return text::byteCell.arg(block).arg(byte).arg(known ? hextext::toHex(&value, 1)
                                                             : text::unknown);
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole: {
        QString said = bytekind::name(kind);
        if (bytekind::wrong(view, byte))
            said = text::wrong.arg(said);
        if (differs(block, byte)) {
            const QString other = otherByte(block, byte);
            switch (m_other) {
            case OtherSide::Card:
                return text::cardHolds.arg(said, other);
            case OtherSide::LeftFile:
                return text::leftHolds.arg(said, other);
            case OtherSide::RightFile:
                return text::rightHolds.arg(said, other);
            }
        }
        return said;
    }
    case Qt::BackgroundRole: {
        const QColor colour = bytekind::background(kind);
        return colour.isValid() ? QVariant(QBrush(colour)) : QVariant();
    }
    case Qt::ForegroundRole:
        if (differs(block, byte) || bytekind::wrong(view, byte))
            return QBrush(QColor(0xB0, 0x00, 0x00));
        // Dark on the light colours, whatever the theme's text is.
        if (bytekind::background(kind).isValid())
            return QBrush(Qt::black);
        return {};
    case Qt::FontRole: {
        QFont font = fixedFont();
        font.setBold(differs(block, byte));
        return font;
    }
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case KindRole:
        return int(kind);
    case WrongRole:
        return bytekind::wrong(view, byte);
    case DifferentRole:
        return differs(block, byte);
    default:
        return {};
    }
}

QVariant CardMapModel::blockData(int block, int column, int role) const
{
    const mapblock::View view = mapblock::at(m_image, block);
    const int sector = view.sector;
    const bool different = m_differences.contains(block);
    switch (column) {
    case SectorColumn:
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return role == Qt::DisplayRole ? QVariant(sector) : QVariant(text::sector.arg(sector));
        break;
    case BlockColumn:
        if (role == Qt::DisplayRole)
            return block;
        if (role == Qt::AccessibleTextRole)
            return text::block.arg(block);
        if (role == Qt::AccessibleDescriptionRole || role == Qt::ToolTipRole) {
            const QString where = text::blockOfSector.arg(sector).arg(view.row);
            if (!different)
                return where;
            return m_other == OtherSide::Card ? text::blockDiffers.arg(where)
                                              : text::blockDiffersFromFile.arg(where);
        }
        if (role == Qt::FontRole && different) {
            QFont font;
            font.setBold(true);
            return font;
        }
        if (role == Qt::ForegroundRole && different)
            return QBrush(QColor(0xB0, 0x00, 0x00));
        break;
    case AsciiColumn: {
        const QString shown = asciiOf(view.bytes, view.mask);
        if (role == Qt::DisplayRole)
            return shown;
        if (role == Qt::AccessibleTextRole)
            return text::asciiCell.arg(block).arg(shown);
        if (role == Qt::FontRole)
            return fixedFont();
        break;
    }
    case SummaryColumn: {
        const QString said = bytekind::summary(view);
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return said;
        if (role == Qt::AccessibleTextRole)
            return text::summaryCell.arg(block).arg(said.isEmpty() ? text::noSummary : said);
        break;
    }
    default:
        break;
    }
    if (role == Qt::TextAlignmentRole && column != SummaryColumn && column != AsciiColumn)
        return int(Qt::AlignCenter);
    return {};
}

QVariant CardMapModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int block = blockOfRow(index.row());
    if (isByteColumn(index.column()))
        return byteData(block, index.column() - FirstByteColumn, role);
    return blockData(block, index.column(), role);
}

QVariant CardMapModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case SectorColumn:
        return text::sectorHeader;
    case BlockColumn:
        return text::blockHeader;
    case AsciiColumn:
        return text::asciiHeader;
    case SummaryColumn:
        return text::summaryHeader;
    default:
        return QString::number(section - FirstByteColumn);
    }
}

bool CardMapModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const int block = blockOfRow(index.row());
    const int byte = index.column() - FirstByteColumn;
    QString typed = value.toString();
    typed.remove(QLatin1Char(' '));
    Block data = m_image.block(block);
    quint16 mask = m_image.knownMask(block);
    if (typed.isEmpty() || typed == text::unknownByte) {
        // Nothing typed: the byte is not known any more.
        mask = quint16(mask & ~(1u << byte));
    } else if (typed.size() == 2 * (cardlayout::BlockSize - byte)) {
        // A block's worth pasted from this byte on.
        if (hextext::parsePairs(typed, data.data() + byte, cardlayout::BlockSize - byte)
            != hextext::Parse::Ok) {
            return false;
        }
        mask = quint16(mask | (0xFFFFu << byte));
    } else if (hextext::parsePairs(typed, data.data() + byte, 1) == hextext::Parse::Ok) {
        mask = quint16(mask | (1u << byte));
    } else {
        return false;
    }
    emit blockEdited(block, data, mask);
    return true;
}

} // namespace mifare
