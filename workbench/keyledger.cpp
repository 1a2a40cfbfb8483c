#include "workbench/keyledger.h"

#include "card/keysearch.h"
#include "protocol/accessrules.h"

namespace mifare {

namespace {

namespace text {
const QString unknown = QStringLiteral("未知");
const QString file = QStringLiteral("文件");
const QString wellKnown = QStringLiteral("常用密码");
const QString keyFile = QStringLiteral("密码文件");
const QString readFromCard = QStringLiteral("从卡读出");
const QString remembered = QStringLiteral("本次运行中找到");
const QString reader = QStringLiteral("读写器存储的密码");
const QString map = QStringLiteral("映像中改写");
} // namespace text

bool listed(const QList<Key> &keys, const Key &key)
{
    return keys.contains(key);
}

bool keyBShown(const CardImage &image, int sector)
{
    const int trailer = cardlayout::trailerOf(sector);
    if ((image.knownMask(trailer) & trailer::AccessBitsMask) != trailer::AccessBitsMask)
        return false;
    const auto conditions = accessrules::decode(trailer::accessBits(image.block(trailer)));
    return conditions && accessrules::keyBReadable((*conditions)[cardlayout::TrailerRow]);
}

} // namespace

void KeyLedger::fromFile(const CardImage &image)
{
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector) {
        for (const KeyType type : {KeyType::A, KeyType::B}) {
            Entry &entry = m_entries[std::size_t(sector)][std::size_t(type)];
            entry.key = image.key(sector, type);
            entry.source = entry.key ? Source::File : Source::Unknown;
        }
    }
}

void KeyLedger::fromDump(const CardImage &dumped,
                         const CardImage &before,
                         const QList<Key> &keyFileKeys)
{
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector) {
        const CardImage::SectorKey &opened = dumped.sectorKey(sector);
        for (const KeyType type : {KeyType::A, KeyType::B}) {
            Entry &entry = m_entries[std::size_t(sector)][std::size_t(type)];
            entry.key = dumped.key(sector, type);
            if (!entry.key) {
                // The reader's stored key opened the sector and keeps its bytes to itself.
                const bool stored = opened.keyMode && !carriesKey(*opened.keyMode)
                                    && keyTypeOf(*opened.keyMode) == type;
                entry.source = stored ? Source::Reader : Source::Unknown;
                continue;
            }
            // In the order the run tried them: the map's own key first, then the lists.
            if (type == KeyType::B && keyBShown(dumped, sector))
                entry.source = Source::ReadFromCard;
            else if (before.key(sector, type) == entry.key)
                entry.source = Source::File;
            else if (listed(KeySearch::wellKnownKeys(), *entry.key))
                entry.source = Source::WellKnown;
            else if (listed(keyFileKeys, *entry.key))
                entry.source = Source::KeyFile;
            else
                entry.source = Source::Remembered;
        }
    }
}

void KeyLedger::follow(const CardImage &image)
{
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector) {
        for (const KeyType type : {KeyType::A, KeyType::B}) {
            Entry &entry = m_entries[std::size_t(sector)][std::size_t(type)];
            const std::optional<Key> key = image.key(sector, type);
            if (key == entry.key)
                continue;
            entry.key = key;
            entry.source = key ? Source::Map : Source::Unknown;
        }
    }
}

void KeyLedger::addRemembered(const KeyMemory::CardKeys &kept)
{
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector) {
        for (const KeyType type : {KeyType::A, KeyType::B}) {
            Entry &entry = m_entries[std::size_t(sector)][std::size_t(type)];
            const std::optional<Key> &key = kept[std::size_t(sector)].of(type);
            if (!entry.key && key)
                entry = {key, Source::Remembered};
        }
    }
}

int KeyLedger::knownCount() const
{
    int count = 0;
    for (const auto &sector : m_entries) {
        for (const Entry &entry : sector)
            count += entry.key ? 1 : 0;
    }
    return count;
}

QString KeyLedger::sourceName(Source source)
{
    switch (source) {
    case Source::Unknown:
        return text::unknown;
    case Source::File:
        return text::file;
    case Source::WellKnown:
        return text::wellKnown;
    case Source::KeyFile:
        return text::keyFile;
    case Source::ReadFromCard:
        return text::readFromCard;
    case Source::Remembered:
        return text::remembered;
    case Source::Reader:
        return text::reader;
    case Source::Map:
        return text::map;
    }
    return {};
}

} // namespace mifare
