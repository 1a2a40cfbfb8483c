#pragma once

#include "protocol/cardlayout.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

namespace mifare {

// A whole card as a file holds it: the 64 blocks, each known or not, and the key that opened
// each sector when the image came from a card. Two file forms, the ones other card tools read
// and write:
//   binary (.mfd, .bin): 1024 bytes, block 0 first, an unknown block as 16 zeros;
//   text (.mct): per sector a line "+Sector: N" and its four blocks as 32 hex digits a line,
//   an unknown block as 32 '-'.
// A file is taken whole or not at all, so that nothing is ever written to a card from half a
// file.
class CardImage
{
public:
    using Block = std::array<quint8, cardlayout::BlockSize>;
    using Key = std::array<quint8, cardlayout::KeySize>;

    // The key that opened a sector of the card the image was read from.
    struct SectorKey
    {
        // -1 when none did; otherwise its key mode: 0 and 1 the reader's stored key A or B,
        // 2 and 3 a key A or B given with the request.
        int keyMode = -1;
        // Its bytes: the key given, or the given key found to open the sector as the stored
        // one did. The reader never tells what it holds.
        std::optional<Key> key;
    };

    enum class Format { Binary, Text };

    static constexpr int BinarySize = cardlayout::BlockCount * cardlayout::BlockSize;

    bool isKnown(int block) const { return m_known.at(block); }
    // Zeros while the block is unknown.
    const Block &block(int block) const { return m_blocks.at(block); }
    void setBlock(int block, const Block &data);
    void forget(int block);
    // All four blocks of the sector are known.
    bool sectorKnown(int sector) const;
    int knownSectorCount() const;

    const SectorKey &sectorKey(int sector) const { return m_keys.at(sector); }
    void setSectorKey(int sector, const SectorKey &key) { m_keys.at(sector) = key; }

    QByteArray toBinary() const;
    QByteArray toText() const;

    // On failure the error names the offset (binary) or the line (text) where the file went
    // wrong. A binary sector of 64 zero bytes is read as unknown: that is how an unknown
    // sector is written, and no card sector that can be read has a trailer of zeros.
    static std::optional<CardImage> fromBinary(const QByteArray &bytes, QString &error);
    static std::optional<CardImage> fromText(const QByteArray &text, QString &error);

    // By the file's extension, in either case; nothing for any other.
    static std::optional<Format> formatOf(const QString &path);
    static std::optional<CardImage> load(const QString &path, QString &error);
    // Replaces the file only once the whole image is written.
    bool save(const QString &path, QString &error) const;

private:
    std::array<Block, cardlayout::BlockCount> m_blocks{};
    std::array<bool, cardlayout::BlockCount> m_known{};
    std::array<SectorKey, cardlayout::SectorCount> m_keys{};
};

} // namespace mifare
