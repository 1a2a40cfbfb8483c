/*
 * Holds line bytes in m_pending and cuts chunks from its front; what is left waits for the next
 * read or a flush.
 */
#include "link/chunkcutter.h"

#include "protocol/frame.h"

namespace mifare {

QByteArrayList ChunkCutter::take(QByteArrayView bytes)
{
    m_pending.append(bytes);
    QByteArrayList chunks;
    for (;;) {
        qsizetype cut = 0;
        if (!m_pending.isEmpty()) {
            const qsizetype length = quint8(m_pending.at(0));
            // With L = 4, five held bytes make a chunk; a sixth stays and is read as the next L.
            if (length >= qsizetype(frame::MinLength) && m_pending.size() > length)
                cut = length + 1;
            else if (m_pending.size() >= MaxChunkSize)
                cut = MaxChunkSize;
        }
        if (cut == 0)
            break;
        chunks.append(m_pending.first(cut));
        m_pending.remove(0, cut);
    }
    return chunks;
}

QByteArray ChunkCutter::flush()
{
    QByteArray chunk;
    chunk.swap(m_pending);
    return chunk;
}

} // namespace mifare
