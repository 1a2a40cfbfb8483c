#pragma once

#include "cardfile/cardfile.h"
#include "protocol/card.h"
#include "protocol/cardlayout.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace mifare {

// A whole card as a file holds it: the 64 blocks, each byte known or not, the UID, and the key
// that opened each sector when the image came from a card. The files are read and written by
// the reader the simulated reader shares (cardfile/), in the forms of the other card tools:
// binary (.mfd, .bin, .dump) of a Mini, 1K, 2K or 4K card, .mct, .eml, Proxmark3 .json and,
// to read only, Flipper .nfc. A file is taken whole or not at all, so that nothing is ever
// written to a card from half a file.
class CardImage
{
public:
    using Format = cardfile::Format;
    using LoadOptions = cardfile::ReadOptions;

    // The key that opened a sector of the card the image was read from.
    struct SectorKey
    {
        // Nothing when none did.
        std::optional<KeyMode> keyMode;
        // Its bytes: the key given, or the given key found to open the sector as the stored
        // one did. The reader never tells what it holds.
        std::optional<Key> key;
    };

    static constexpr int BinarySize = cardlayout::BlockCount * cardlayout::BlockSize;

    // All 16 bytes known; a trailer then has both keys known.
    bool isKnown(int block) const { return m_image.isKnown(block); }
    // Bit i set: byte i is known.
    quint16 knownMask(int block) const { return m_image.knownMask(block); }
    // Zeros where unknown.
    const Block &block(int block) const { return m_image.block(block); }
    // All 16 bytes known.
    void setBlock(int block, const Block &data) { m_image.setBlock(block, data); }
    void setBlock(int block, const Block &data, quint16 mask)
    {
        m_image.setBlock(block, data, mask);
    }
    void forget(int block) { m_image.forget(block); }
    // Read whole: its three data blocks and its trailer's bytes 6..9 (the access bytes and
    // the byte after them) known; the keys aside.
    bool sectorKnown(int sector) const { return m_image.sectorKnown(sector); }
    int knownSectorCount() const;
    bool keyKnown(int sector, KeyType type) const { return m_image.keyKnown(sector, int(type)); }
    // The trailer's key when all six bytes are known.
    std::optional<Key> key(int sector, KeyType type) const
    {
        return m_image.key(sector, int(type));
    }
    // The six bytes known, or none of them; the rest of the trailer stays as it is.
    void setKey(int sector, KeyType type, const std::optional<Key> &key)
    {
        m_image.setKey(sector, int(type), key);
    }
    // Bytes 0..3 of block 0 when they are known, else the UID the file's header gave.
    std::optional<Uid> uid() const { return m_image.uid(); }
    void setUid(const std::optional<Uid> &uid) { m_image.setHeaderUid(uid); }

    // A 2K or 4K card's sectors after the first 16, as its file gave them: they can be looked
    // at, and are neither written to a card nor saved to a file.
    const cardfile::Beyond &beyond() const { return m_beyond; }

    const SectorKey &sectorKey(int sector) const { return m_keys.at(sector); }
    void setSectorKey(int sector, const SectorKey &key) { m_keys.at(sector) = key; }

    // A sector the image does not know whole is 64 zero bytes, an unknown key zeros.
    QByteArray toBinary() const { return toBytes(Format::Binary); }
    // The .mct form: "--" for an unknown byte.
    QByteArray toText() const { return toBytes(Format::Mct); }
    // Empty for .nfc, which is read only.
    QByteArray toBytes(Format format) const;

    // On failure the error names the size (binary) or the line (text) where the file went
    // wrong and what was expected. Notes, when given, get what the caller should log beside
    // the image: a larger card's sectors left out, the sectors a Mini card does not have.
    static std::optional<CardImage> fromBinary(const QByteArray &bytes,
                                               QString &error,
                                               const LoadOptions &options = {});
    static std::optional<CardImage> fromText(const QByteArray &text, QString &error);
    // By content as well as by the name's extension.
    static std::optional<CardImage> parse(const QByteArray &bytes,
                                          const QString &name,
                                          QString &error,
                                          QStringList *notes = nullptr,
                                          const LoadOptions &options = {});

    // In the form given, whatever the bytes look like.
    static std::optional<CardImage> parse(const QByteArray &bytes,
                                          Format format,
                                          QString &error,
                                          QStringList *notes = nullptr,
                                          const LoadOptions &options = {});

    // The form a file name asks for by its extension, in either case; nothing for another.
    static std::optional<Format> formatOf(const QString &path);
    static bool canWrite(Format format) { return format != Format::Nfc; }
    static std::optional<CardImage> load(const QString &path, QString &error);
    static std::optional<CardImage> load(const QString &path,
                                         QString &error,
                                         QStringList &notes,
                                         const LoadOptions &options = {});
    // By the extension; replaces the file only once the whole image is written.
    bool save(const QString &path, QString &error) const;
    // In the form given, whatever the name says.
    bool save(const QString &path, Format format, QString &error) const;
    // The bytes of a file, looked at first as every input is: at most a card file's size.
    static std::optional<QByteArray> readFile(const QString &path, QString &error);

private:
    static std::optional<CardImage> fromResult(const cardfile::ReadResult &result,
                                               QString &error,
                                               QStringList *notes);

    cardfile::Image m_image;
    cardfile::Beyond m_beyond;
    std::array<SectorKey, cardlayout::SectorCount> m_keys{};
};

} // namespace mifare
