#pragma once

#include "card/cardimage.h"
#include "card/wholecard.h"

#include <QAbstractTableModel>
#include <QHash>

namespace mifare {

// The card map as a table: a row for each block, its sector and number, its 16 bytes a cell
// each (in groups of four on screen), the bytes as text, and a line on what the block holds.
// Every cell says what it is for a screen reader: the block, the byte and its value as its
// name, what kind of byte it is as its description.
class CardMapModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        SectorColumn,
        BlockColumn,
        FirstByteColumn,
        AsciiColumn = FirstByteColumn + cardlayout::BlockSize,
        SummaryColumn,
        ColumnCount,
    };
    enum Role {
        // The byte's bytekind::Kind, as an int.
        KindRole = Qt::UserRole + 1,
        // The byte is not what it must be (block 0's checks, access bits that disagree).
        WrongRole,
        // The other side of the last compare holds something else there.
        DifferentRole,
    };
    // Which side of a compare the map's image is, for what a differing cell says.
    enum class OtherSide { Card, LeftFile, RightFile };

    explicit CardMapModel(QObject *parent = nullptr);

    const CardImage &image() const { return m_image; }
    void setImage(const CardImage &image, int sectors);
    // The differences of a compare, by block, and what the other side is. A difference's `card`
    // is the left side and `file` the right: with OtherSide::Card or LeftFile the map is the
    // `file` side, with RightFile the `card` side.
    void setDifferences(const QHash<int, WholeCard::Difference> &differences, OtherSide other);
    // Cells that take typing: the bytes, unless the map is read-only for now.
    void setEditable(bool editable);

    static int blockOfRow(int row) { return row; }
    static bool isByteColumn(int column)
    {
        return column >= FirstByteColumn && column < AsciiColumn;
    }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    // The user typed into a cell: the block as it would be. Nothing changes until the map's
    // owner takes it (and makes it a step to undo).
    void blockEdited(int block, const Block &data, quint16 mask);

private:
    QVariant byteData(int block, int byte, int role) const;
    QVariant blockData(int block, int column, int role) const;
    bool differs(int block, int byte) const;
    // The other side's byte, as text, for what a differing cell says.
    QString otherByte(int block, int byte) const;

    CardImage m_image;
    int m_sectors = cardlayout::SectorCount;
    QHash<int, WholeCard::Difference> m_differences;
    OtherSide m_other = OtherSide::Card;
    bool m_editable = true;
};

} // namespace mifare
