#pragma once

#include <QStyledItemDelegate>

namespace mifare {

// The map's cells: the bytes in groups of four, and typed in place as hex, two digits a byte,
// the next byte's edit opening once two are in, as a hex editor goes on.
class ByteDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The space before the first byte of a group.
    static constexpr int GroupGap = 6;
    static bool startsGroup(int column);

    void paint(QPainter *painter,
               const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent,
                          const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor,
                              const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

signals:
    // The last byte of a block is in: typing goes on at the next block's first byte.
    void blockTyped(const QModelIndex &index);
};

} // namespace mifare
