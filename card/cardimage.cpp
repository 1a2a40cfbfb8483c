#include "card/cardimage.h"

#include "card/filecheck.h"
#include "text/hextext.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace mifare {

namespace {

namespace text {
const QString binaryShort = QStringLiteral("文件在偏移%1处结束，应为1024字节！");
const QString binaryLong = QStringLiteral("偏移%1处多出数据，文件应为1024字节！");
const QString noHeader = QStringLiteral("第%1行：应为“+Sector: 扇区号”！");
const QString sectorRange = QStringLiteral("第%1行：扇区号应为0到15！");
const QString sectorOrder = QStringLiteral("第%1行：扇区%2不按顺序！");
const QString badBlock = QStringLiteral("第%1行：应为32位十六进制数或32个“-”！");
const QString shortSector = QStringLiteral("第%1行：扇区%2只有%3块！");
const QString endsInSector = QStringLiteral("文件在第%1行结束，扇区%2只有%3块！");
const QString noSector = QStringLiteral("文件中没有扇区！");
const QString badType = QStringLiteral("不支持的文件类型：%1（应为.mfd、.bin或.mct）！");
const QString cannotRead = QStringLiteral("不能读取文件%1：%2！");
const QString tooLarge = QStringLiteral("文件%1过大！");
const QString cannotWrite = QStringLiteral("不能写入文件%1：%2！");
} // namespace text

using cardlayout::BlockSize;
using cardlayout::BlocksPerSector;

const QByteArray headerPrefix = QByteArrayLiteral("+Sector:");
constexpr char UnknownDigit = '-';
// A text image is some 2.5 KB; anything far beyond that is not one.
constexpr qint64 MaxTextSize = 1 << 20;

bool allZero(const quint8 *bytes, int count)
{
    return std::all_of(bytes, bytes + count, [](quint8 b) { return b == 0; });
}

enum class BlockLine { Known, Unknown, Bad };

BlockLine parseBlockLine(const QByteArray &line, CardImage::Block &block)
{
    if (line.size() != 2 * BlockSize)
        return BlockLine::Bad;
    if (std::all_of(line.begin(), line.end(), [](char c) { return c == UnknownDigit; }))
        return BlockLine::Unknown;
    if (hextext::parsePairs(QString::fromLatin1(line), block.data(), BlockSize)
        != hextext::Parse::Ok) {
        return BlockLine::Bad;
    }
    return BlockLine::Known;
}

// The sector number of a "+Sector: N" line; -1 when the line is no header, -2 when its number
// is out of range.
int parseHeader(const QByteArray &line)
{
    if (!line.startsWith(headerPrefix))
        return -1;
    const QByteArray number = line.mid(headerPrefix.size()).trimmed();
    if (number.isEmpty() || number.size() > 3
        || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    const int sector = number.toInt();
    return sector < cardlayout::SectorCount ? sector : -2;
}

} // namespace

void CardImage::setBlock(int block, const Block &data)
{
    m_blocks.at(block) = data;
    m_known.at(block) = true;
}

void CardImage::forget(int block)
{
    m_blocks.at(block).fill(0);
    m_known.at(block) = false;
}

bool CardImage::sectorKnown(int sector) const
{
    for (int row = 0; row < BlocksPerSector; ++row) {
        if (!isKnown(cardlayout::blockOf(sector, row)))
            return false;
    }
    return true;
}

int CardImage::knownSectorCount() const
{
    int count = 0;
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector)
        count += sectorKnown(sector) ? 1 : 0;
    return count;
}

QByteArray CardImage::toBinary() const
{
    QByteArray bytes;
    bytes.reserve(BinarySize);
    for (const Block &block : m_blocks)
        bytes.append(reinterpret_cast<const char *>(block.data()), BlockSize);
    return bytes;
}

QByteArray CardImage::toText() const
{
    QByteArray out;
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector) {
        out += headerPrefix + ' ' + QByteArray::number(sector) + '\n';
        for (int row = 0; row < BlocksPerSector; ++row) {
            const int index = cardlayout::blockOf(sector, row);
            if (isKnown(index))
                out += hextext::toHex(block(index).data(), BlockSize).toLatin1();
            else
                out += QByteArray(2 * BlockSize, UnknownDigit);
            out += '\n';
        }
    }
    return out;
}

std::optional<CardImage> CardImage::fromBinary(const QByteArray &bytes, QString &error)
{
    if (bytes.size() < BinarySize) {
        error = text::binaryShort.arg(bytes.size());
        return std::nullopt;
    }
    if (bytes.size() > BinarySize) {
        error = text::binaryLong.arg(BinarySize);
        return std::nullopt;
    }
    CardImage image;
    const auto *data = reinterpret_cast<const quint8 *>(bytes.constData());
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector) {
        const quint8 *first = data + cardlayout::blockOf(sector, 0) * BlockSize;
        if (allZero(first, BlocksPerSector * BlockSize))
            continue;
        for (int row = 0; row < BlocksPerSector; ++row) {
            Block block;
            std::copy_n(first + row * BlockSize, BlockSize, block.begin());
            image.setBlock(cardlayout::blockOf(sector, row), block);
        }
    }
    return image;
}

std::optional<CardImage> CardImage::fromText(const QByteArray &textBytes, QString &error)
{
    CardImage image;
    int sector = -1;
    int rows = BlocksPerSector; // of the current sector; none is open before the first header
    int lastLine = 0;
    const QList<QByteArray> lines = textBytes.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNumber = i + 1;
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        lastLine = lineNumber;
        if (rows == BlocksPerSector) {
            const int next = parseHeader(line);
            if (next == -1) {
                error = text::noHeader.arg(lineNumber);
                return std::nullopt;
            }
            if (next == -2) {
                error = text::sectorRange.arg(lineNumber);
                return std::nullopt;
            }
            if (next <= sector) {
                error = text::sectorOrder.arg(lineNumber).arg(next);
                return std::nullopt;
            }
            sector = next;
            rows = 0;
            continue;
        }
        Block block{};
        switch (parseBlockLine(line, block)) {
        case BlockLine::Bad:
            // A header too early is the more useful thing to say.
            if (parseHeader(line) != -1)
                error = text::shortSector.arg(lineNumber).arg(sector).arg(rows);
            else
                error = text::badBlock.arg(lineNumber);
            return std::nullopt;
        case BlockLine::Known:
            image.setBlock(cardlayout::blockOf(sector, rows), block);
            break;
        case BlockLine::Unknown:
            break;
        }
        ++rows;
    }
    if (sector < 0) {
        error = text::noSector;
        return std::nullopt;
    }
    if (rows < BlocksPerSector) {
        error = text::endsInSector.arg(lastLine).arg(sector).arg(rows);
        return std::nullopt;
    }
    return image;
}

std::optional<CardImage::Format> CardImage::formatOf(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("mfd") || suffix == QLatin1String("bin"))
        return Format::Binary;
    if (suffix == QLatin1String("mct"))
        return Format::Text;
    return std::nullopt;
}

std::optional<CardImage> CardImage::load(const QString &path, QString &error)
{
    const std::optional<Format> format = formatOf(path);
    if (!format) {
        error = text::badType.arg(path);
        return std::nullopt;
    }
    if (const std::optional<QString> problem = filecheck::inputProblem(path)) {
        error = *problem;
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = text::cannotRead.arg(path, file.errorString());
        return std::nullopt;
    }
    // One byte past the most a file of its kind can hold is enough to know it is too long.
    const qint64 limit = *format == Format::Binary ? BinarySize + 1 : MaxTextSize + 1;
    const QByteArray bytes = file.read(limit);
    if (file.error() != QFileDevice::NoError) {
        error = text::cannotRead.arg(path, file.errorString());
        return std::nullopt;
    }
    if (*format == Format::Binary)
        return fromBinary(bytes, error);
    if (bytes.size() > MaxTextSize) {
        error = text::tooLarge.arg(path);
        return std::nullopt;
    }
    return fromText(bytes, error);
}

bool CardImage::save(const QString &path, QString &error) const
{
    const std::optional<Format> format = formatOf(path);
    if (!format) {
        error = text::badType.arg(path);
        return false;
    }
    if (const std::optional<QString> problem = filecheck::outputProblem(path)) {
        error = *problem;
        return false;
    }
    QSaveFile file(filecheck::outputTarget(path));
    if (!file.open(QIODevice::WriteOnly)) {
        error = text::cannotWrite.arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = *format == Format::Binary ? toBinary() : toText();
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        error = text::cannotWrite.arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace mifare
