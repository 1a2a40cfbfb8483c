#include "workbench/cardmapview.h"

#include "workbench/bytedelegate.h"
#include "workbench/cardmapmodel.h"
#include "workbench/mapblock.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>

namespace mifare {

CardMapView::CardMapView(QWidget *parent)
    : QTableView(parent)
{
    m_delegate = new ByteDelegate(this);
    setItemDelegate(m_delegate);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked
                    | QAbstractItemView::EditKeyPressed);
    setTabKeyNavigation(false);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
    connect(m_delegate, &ByteDelegate::blockTyped, this, [this](const QModelIndex &index) {
        const QModelIndex next = model()->index(index.row() + 1, CardMapModel::FirstByteColumn);
        if (!next.isValid())
            return;
        setCurrentIndex(next);
        edit(next);
    });
}

void CardMapView::setMapModel(CardMapModel *model)
{
    m_model = model;
    setModel(model);
    connect(model, &QAbstractItemModel::modelReset, this, &CardMapView::layOut);
    layOut();
}

void CardMapView::layOut()
{
    clearSpans();
    const int rows = m_model->rowCount();
    // The sector's number stands once beside its blocks.
    for (int sector = 0; mapblock::firstBlockOf(sector) < rows; ++sector)
        setSpan(mapblock::firstBlockOf(sector),
                CardMapModel::SectorColumn,
                mapblock::blocksInSector(sector),
                1);
    const QFontMetrics fixed(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const QFontMetrics plain(font());
    const int pad = 2 * plain.horizontalAdvance(QLatin1Char(' '));
    const int byteWidth = fixed.horizontalAdvance(QStringLiteral("WW")) + pad;
    setColumnWidth(CardMapModel::SectorColumn,
                   plain.horizontalAdvance(QStringLiteral("扇区")) + pad);
    setColumnWidth(CardMapModel::BlockColumn,
                   plain.horizontalAdvance(QStringLiteral("块 00")) + pad);
    for (int column = CardMapModel::FirstByteColumn; column < CardMapModel::AsciiColumn; ++column)
        setColumnWidth(column,
                       byteWidth + (ByteDelegate::startsGroup(column) ? ByteDelegate::GroupGap : 0));
    setColumnWidth(CardMapModel::AsciiColumn,
                   fixed.horizontalAdvance(QString(16, QLatin1Char('W'))) + pad);
    verticalHeader()->setDefaultSectionSize(std::max(fixed.height(), plain.height()) + 6);
}

int CardMapView::widthFor(int lastColumnWidth) const
{
    int width = 2 * frameWidth() + verticalScrollBar()->sizeHint().width() + lastColumnWidth;
    for (int column = 0; column < CardMapModel::SummaryColumn; ++column)
        width += columnWidth(column);
    return width;
}

int CardMapView::currentBlock() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? CardMapModel::blockOfRow(current.row()) : -1;
}

void CardMapView::showBlock(int block)
{
    const QModelIndex current = currentIndex();
    const int column = current.isValid() ? current.column() : CardMapModel::FirstByteColumn;
    const QModelIndex target = m_model->index(block, column);
    if (!target.isValid())
        return;
    setCurrentIndex(target);
    scrollTo(target);
}

void CardMapView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier
        && state() != EditingState && current.isValid() && (current.flags() & Qt::ItemIsEditable)) {
        model()->setData(current, QString());
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void CardMapView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (current.row() != previous.row() || !previous.isValid())
        emit currentBlockChanged(current.isValid() ? CardMapModel::blockOfRow(current.row()) : -1);
}

} // namespace mifare
