#pragma once

#include "card/cardimage.h"
#include "card/wholecard.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUndoStack>

namespace mifare {

// The card map's image: opened from a file or read from a card, edited a step at a time (each
// one undoable), saved in any form. It also keeps what the last compare with a card found, so
// that the map can mark those blocks.
class CardDocument : public QObject
{
    Q_OBJECT

public:
    explicit CardDocument(QObject *parent = nullptr);

    const CardImage &image() const { return m_image; }
    // Sectors the map shows: 16, 5 for a Mini card's file, 32 or 40 for a larger card's.
    int sectorCount() const { return m_sectors; }
    int blockCount() const;
    // Of them, those of a 1K card, which the card jobs read, write and compare.
    int oneKSectorCount() const { return std::min(m_sectors, int(cardlayout::SectorCount)); }
    int oneKBlockCount() const { return oneKSectorCount() * cardlayout::BlocksPerSector; }
    // Nothing known of any block: no file opened, no card read.
    bool isEmpty() const;
    QUndoStack &undoStack() { return m_undo; }

    // The file it was opened from or last saved to; empty for a map that never was a file.
    const QString &path() const { return m_path; }
    bool modified() const { return !m_undo.isClean(); }

    // A new map: what was there and its history are gone.
    void open(const CardImage &image, int sectors, const QString &path);
    // Saved under the path: the map is that file now.
    void saved(const QString &path);

    // One step to undo: the whole image replaced (a card read into the map), or one block.
    void edit(const CardImage &after, int sectors, const QString &what);
    void setBlock(int block, const Block &data, quint16 mask, const QString &what);

    // The blocks the last compare with a card found different, by block.
    const QHash<int, WholeCard::Difference> &differences() const { return m_differences; }
    void setDifferences(const QList<WholeCard::Difference> &differences);

signals:
    // The image or the sectors shown changed; for a few blocks, first and last are the range.
    void changed(int first, int last);
    void sectorsChanged();
    void pathChanged(const QString &path);
    void differencesChanged();

private:
    friend class ImageEdit;
    // The image an undo step leaves or brings back.
    void apply(const CardImage &image, int sectors);

    CardImage m_image;
    int m_sectors = cardlayout::SectorCount;
    QString m_path;
    QUndoStack m_undo;
    QHash<int, WholeCard::Difference> m_differences;
};

} // namespace mifare
