#pragma once

#include <QTableView>

namespace mifare {

class ByteDelegate;
class CardMapModel;

// The map on screen: a row a block, the sector's number once for its four rows, the bytes in
// groups of four. Arrow keys, Tab and the page keys reach every cell; typing hex into a byte
// edits it in place.
class CardMapView : public QTableView
{
    Q_OBJECT

public:
    explicit CardMapView(QWidget *parent = nullptr);

    void setMapModel(CardMapModel *model);
    CardMapModel *mapModel() const { return m_model; }
    // The block of the current cell; -1 when there is none.
    int currentBlock() const;
    void showBlock(int block);
    // The width that shows every column but the last whole, and that much of the last.
    int widthFor(int lastColumnWidth) const;

signals:
    void currentBlockChanged(int block);

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    // Delete forgets the byte: the map no longer knows it.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void layOut();

    CardMapModel *m_model = nullptr;
    ByteDelegate *m_delegate = nullptr;
};

} // namespace mifare
