#include "workbench/bytedelegate.h"

#include "workbench/cardmapmodel.h"

#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>

namespace mifare {

namespace {
namespace text {
const QString editName = QStringLiteral("字节");
} // namespace text

QRect groupedRect(const QRect &rect, int column)
{
    QRect cell = rect;
    if (ByteDelegate::startsGroup(column))
        cell.setLeft(cell.left() + ByteDelegate::GroupGap);
    return cell;
}
} // namespace

bool ByteDelegate::startsGroup(int column)
{
    const int byte = column - CardMapModel::FirstByteColumn;
    return CardMapModel::isByteColumn(column) && byte > 0 && byte % 4 == 0;
}

void ByteDelegate::paint(QPainter *painter,
                         const QStyleOptionViewItem &option,
                         const QModelIndex &index) const
{
    QStyleOptionViewItem cell = option;
    if (startsGroup(index.column())) {
        QRect gap = option.rect;
        gap.setWidth(GroupGap);
        painter->fillRect(gap, option.palette.base());
        cell.rect = groupedRect(option.rect, index.column());
    }
    QStyledItemDelegate::paint(painter, cell, index);
}

QWidget *ByteDelegate::createEditor(QWidget *parent,
                                    const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    if (!CardMapModel::isByteColumn(index.column()))
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("ByteEdit"));
    edit->setAccessibleName(index.data(Qt::AccessibleTextRole).toString());
    edit->setAccessibleDescription(text::editName);
    edit->setFrame(false);
    edit->setAlignment(Qt::AlignCenter);
    edit->setFont(index.data(Qt::FontRole).value<QFont>());
    // Two digits a byte; a whole block's worth may be pasted from this byte on.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral(
                                                               "[0-9A-Fa-f ]{0,47}")),
                                                       edit));
    const QPersistentModelIndex where(index);
    connect(edit, &QLineEdit::textEdited, this, [this, edit, where](const QString &typed) {
        if (typed.size() != 2 || edit->cursorPosition() != 2)
            return;
        auto *self = const_cast<ByteDelegate *>(this);
        // The edit goes once the view moves on; its losing the focus then is no second commit.
        edit->removeEventFilter(self);
        emit self->commitData(edit);
        const bool lastByte = where.column() == CardMapModel::AsciiColumn - 1;
        emit self->closeEditor(edit, lastByte ? NoHint : EditNextItem);
        if (lastByte)
            emit self->blockTyped(where);
    });
    return edit;
}

void ByteDelegate::updateEditorGeometry(QWidget *editor,
                                        const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    editor->setGeometry(groupedRect(option.rect, index.column()));
}

} // namespace mifare
