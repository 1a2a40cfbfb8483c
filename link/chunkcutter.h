#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>

namespace mifare {

// Cuts the bytes coming off the line into the chunks the reader link is handed. A chunk
// ends as soon as it holds a whole frame: at least L + 1 bytes, L its first byte and L >= 2.
// Otherwise it ends when the line falls silent for the gap (the owner's timer calls
// flush()) or when it reaches MaxChunkSize. The cut is the same however the operating
// system splits the bytes into reads, so a frame followed at once by other bytes still
// arrives alone.
class ChunkCutter
{
public:
    static constexpr qsizetype MaxChunkSize = 2048;
    static constexpr int GapMs = 100;

    // Takes the bytes of one read and returns the chunks they complete, in order.
    QByteArrayList take(QByteArrayView bytes);
    // The line fell silent: whatever is held is a chunk of its own (empty when none).
    QByteArray flush();
    void clear() { m_pending.clear(); }
    bool hasPending() const { return !m_pending.isEmpty(); }

private:
    QByteArray m_pending;
};

} // namespace mifare
