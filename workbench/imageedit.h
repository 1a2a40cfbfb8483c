#pragma once

#include "card/cardimage.h"

#include <QUndoCommand>

namespace mifare {

class CardDocument;

// One step of the map's history: the image before and after. A card image is about a kilobyte,
// so keeping both whole is simpler than keeping what changed, and cannot get out of step.
class ImageEdit : public QUndoCommand
{
public:
    ImageEdit(CardDocument &document,
              CardImage before,
              int sectorsBefore,
              CardImage after,
              int sectorsAfter,
              const QString &text);

    void undo() override;
    void redo() override;

private:
    CardDocument &m_document;
    CardImage m_before;
    CardImage m_after;
    int m_sectorsBefore = 0;
    int m_sectorsAfter = 0;
};

} // namespace mifare
