#include "card/cardimage.h"

#include "card/filecheck.h"
#include "cardfile/messages.h"

#include <QFile>

#include <string_view>

namespace mifare {

namespace {

namespace text {
const QString badType = QStringLiteral(
        "不能写入%1：请用扩展名.mfd、.bin、.dump（二进制）或.mct、.eml、.json（文本）！");
} // namespace text

// The view owns nothing, so the byte array has to outlive it. The size goes along explicitly
// because a binary image may hold zero bytes, which must not end it.
std::string_view viewOf(const QByteArray &bytes)
{
    return {bytes.constData(), std::size_t(bytes.size())};
}

// The reader's own messages, so that the program and the simulated reader say the same.
QString message(std::string_view pattern, const QString &path, const QString &reason = {})
{
    return QString::fromStdString(
            cardfile::messages::fill(pattern, path.toStdString(), reason.toStdString()));
}

} // namespace

int CardImage::knownSectorCount() const
{
    int count = 0;
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector)
        count += sectorKnown(sector) ? 1 : 0;
    return count;
}

// Encodes m_image alone: keys set with setSectorKey do not reach the file unless they are also in
// the trailers.
QByteArray CardImage::toBytes(Format format) const
{
    return QByteArray::fromStdString(cardfile::write(m_image, format));
}

std::optional<CardImage> CardImage::fromResult(const cardfile::ReadResult &result,
                                               QString &error,
                                               QStringList *notes)
{
    if (!result.image) {
        error = QString::fromStdString(result.error);
        return std::nullopt;
    }
    if (notes) {
        for (const std::string &note : result.notes)
            notes->append(QString::fromStdString(note));
    }
    CardImage image;
    image.m_image = *result.image;
    image.m_beyond = result.beyond;
    return image;
}

std::optional<CardImage> CardImage::fromBinary(const QByteArray &bytes,
                                               QString &error,
                                               const LoadOptions &options)
{
    return fromResult(cardfile::readAs(Format::Binary, viewOf(bytes), options), error, nullptr);
}

std::optional<CardImage> CardImage::fromText(const QByteArray &text, QString &error)
{
    return fromResult(cardfile::readAs(Format::Mct, viewOf(text)), error, nullptr);
}

std::optional<CardImage> CardImage::parse(const QByteArray &bytes,
                                          const QString &name,
                                          QString &error,
                                          QStringList *notes,
                                          const LoadOptions &options)
{
    return fromResult(cardfile::read(viewOf(bytes), name.toStdString(), options), error, notes);
}

std::optional<CardImage> CardImage::parse(const QByteArray &bytes,
                                          Format format,
                                          QString &error,
                                          QStringList *notes,
                                          const LoadOptions &options)
{
    return fromResult(cardfile::readAs(format, viewOf(bytes), options), error, notes);
}

std::optional<CardImage::Format> CardImage::formatOf(const QString &path)
{
    return cardfile::formatOfName(path.toStdString());
}

std::optional<CardImage> CardImage::load(const QString &path, QString &error)
{
    QStringList notes;
    return load(path, error, notes);
}

std::optional<CardImage> CardImage::load(const QString &path,
                                         QString &error,
                                         QStringList &notes,
                                         const LoadOptions &options)
{
    const std::optional<QByteArray> bytes = readFile(path, error);
    if (!bytes)
        return std::nullopt;
    return parse(*bytes, path, error, &notes, options);
}

std::optional<QByteArray> CardImage::readFile(const QString &path, QString &error)
{
    return filecheck::readInput(path,
                                qint64(cardfile::MaxFileSize),
                                message(cardfile::messages::tooLarge, QStringLiteral("%1")),
                                error);
}

bool CardImage::save(const QString &path, QString &error) const
{
    const std::optional<Format> format = formatOf(path);
    if (!format) {
        error = text::badType.arg(path);
        return false;
    }
    return save(path, *format, error);
}

bool CardImage::save(const QString &path, Format format, QString &error) const
{
    if (!canWrite(format)) {
        error = message(cardfile::messages::readOnlyForm, path);
        return false;
    }
    if (const std::optional<QString> problem = filecheck::outputProblem(path)) {
        error = *problem;
        return false;
    }
    if (const std::optional<QString> reason = filecheck::replaceWhole(filecheck::outputTarget(path),
                                                                      toBytes(format))) {
        error = message(cardfile::messages::cannotWrite, path, *reason);
        return false;
    }
    return true;
}

} // namespace mifare
