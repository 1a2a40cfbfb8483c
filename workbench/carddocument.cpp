#include "workbench/carddocument.h"

#include "workbench/imageedit.h"
#include "workbench/mapblock.h"

namespace mifare {

CardDocument::CardDocument(QObject *parent)
    : QObject(parent)
{}

int CardDocument::blockCount() const
{
    return mapblock::blockCount(m_sectors);
}

bool CardDocument::isEmpty() const
{
    for (int block = 0; block < cardlayout::BlockCount; ++block) {
        if (m_image.knownMask(block) != 0)
            return false;
    }
    return true;
}

void CardDocument::open(const CardImage &image, int sectors, const QString &path)
{
    m_undo.clear();
    m_differences.clear();
    const bool resized = sectors != m_sectors;
    m_image = image;
    m_sectors = sectors;
    m_path = path;
    if (resized)
        emit sectorsChanged();
    emit changed(0, cardlayout::BlockCount - 1);
    emit differencesChanged();
    emit pathChanged(m_path);
}

void CardDocument::saved(const QString &path)
{
    m_path = path;
    m_undo.setClean();
    emit pathChanged(m_path);
}

void CardDocument::edit(const CardImage &after, int sectors, const QString &what)
{
    m_undo.push(new ImageEdit(*this, m_image, m_sectors, after, sectors, what));
}

void CardDocument::setBlock(int block, const Block &data, quint16 mask, const QString &what)
{
    if (block < 0 || block >= cardlayout::BlockCount)
        return;
    if (m_image.knownMask(block) == mask && m_image.block(block) == data)
        return;
    CardImage after = m_image;
    // Unknown bytes are zeros, as everywhere else, so that equal images know the same.
    Block bytes{};
    for (int i = 0; i < cardlayout::BlockSize; ++i)
        bytes[std::size_t(i)] = (mask >> i & 1) ? data[std::size_t(i)] : 0;
    after.setBlock(block, bytes, mask);
    // What the compare said of this block no longer holds.
    if (m_differences.remove(block) > 0)
        emit differencesChanged();
    edit(after, m_sectors, what);
}

void CardDocument::setDifferences(const QList<WholeCard::Difference> &differences)
{
    m_differences.clear();
    for (const WholeCard::Difference &difference : differences)
        m_differences.insert(difference.block, difference);
    emit differencesChanged();
}

void CardDocument::apply(const CardImage &image, int sectors)
{
    const bool resized = sectors != m_sectors;
    int first = cardlayout::BlockCount;
    int last = -1;
    for (int block = 0; block < cardlayout::BlockCount; ++block) {
        if (image.block(block) != m_image.block(block)
            || image.knownMask(block) != m_image.knownMask(block)) {
            first = std::min(first, block);
            last = block;
        }
    }
    m_image = image;
    m_sectors = sectors;
    if (resized)
        emit sectorsChanged();
    if (last >= 0 || resized)
        emit changed(resized ? 0 : first, resized ? cardlayout::BlockCount - 1 : last);
}

} // namespace mifare
