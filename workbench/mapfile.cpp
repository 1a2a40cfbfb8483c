#include "workbench/mapfile.h"

#include "cardfile/messages.h"

namespace mifare::mapfile {

namespace {
namespace text {
const QString openFilter = QStringLiteral(
        "卡映像 (*.mfd *.bin *.dump *.mct *.eml *.json *.nfc);;所有文件 (*)");
const QString saveFilter = QStringLiteral(
        "MIFARE Classic Tool 文本 (*.mct);;二进制 (*.mfd *.bin *.dump);;"
        "每行一块 (*.eml);;Proxmark3 JSON (*.json)");
} // namespace text

constexpr int MiniSectors = 5;
} // namespace

std::optional<Opened> open(const QString &path, QString &error)
{
    Opened opened;
    std::optional<CardImage> image = CardImage::load(path, error, opened.notes);
    if (!image)
        return std::nullopt;
    opened.image = *image;
    const QString mini = QString::fromUtf8(cardfile::messages::miniNote.data(),
                                           qsizetype(cardfile::messages::miniNote.size()));
    // The reader notes nothing but a card that is not 1K: a Mini card, or a larger one.
    for (const QString &note : std::as_const(opened.notes)) {
        if (note == mini)
            opened.sectors = MiniSectors;
    }
    // A larger card's sectors after the first 16 are shown too, as its file has them.
    if (opened.image.beyond().sectors > 0)
        opened.sectors = opened.image.beyond().sectors;
    return opened;
}

QString openFilter()
{
    return text::openFilter;
}

QString saveFilter()
{
    return text::saveFilter;
}

bool saysUnknown(const QString &path)
{
    return CardImage::formatOf(path) == cardfile::Format::Mct;
}

} // namespace mifare::mapfile
