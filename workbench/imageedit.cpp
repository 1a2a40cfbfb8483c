#include "workbench/imageedit.h"

#include "workbench/carddocument.h"

namespace mifare {

ImageEdit::ImageEdit(CardDocument &document,
                     CardImage before,
                     int sectorsBefore,
                     CardImage after,
                     int sectorsAfter,
                     const QString &text)
    : QUndoCommand(text)
    , m_document(document)
    , m_before(std::move(before))
    , m_after(std::move(after))
    , m_sectorsBefore(sectorsBefore)
    , m_sectorsAfter(sectorsAfter)
{}

void ImageEdit::undo()
{
    m_document.apply(m_before, m_sectorsBefore);
}

void ImageEdit::redo()
{
    m_document.apply(m_after, m_sectorsAfter);
}

} // namespace mifare
