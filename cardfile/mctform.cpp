#include "cardfile/forms.h"
#include "cardfile/lines.h"
#include "cardfile/messages.h"
#include "protocol/hex.h"

#include <array>

namespace mifare::cardfile::forms {

namespace {

constexpr std::string_view HeaderPrefix = "+Sector:";
constexpr char UnknownDigit = '-';

constexpr int NoHeader = -1;
constexpr int OutOfRange = -2;

// The sector of a "+Sector: N" line, NoHeader or OutOfRange.
int parseHeader(std::string_view line)
{
    if (!startsWith(line, HeaderPrefix))
        return NoHeader;
    const int sector = decimalOf(trimmed(line.substr(HeaderPrefix.size())));
    if (sector < 0)
        return NoHeader;
    return sector < MaxSectors ? sector : OutOfRange;
}

// The column of the first character that is neither a hex digit nor '-', from 1; 0 for none.
int badColumn(std::string_view block, int start)
{
    for (std::size_t i = 0; i < block.size(); ++i) {
        if (hex::digitValue(block[i]) < 0 && block[i] != UnknownDigit)
            return start + int(i) + 1;
    }
    return 0;
}

} // namespace

ReadResult readMct(std::string_view text)
{
    Image image;
    // The line each sector's header was on, 0 for none yet.
    std::array<int, MaxSectors> headerLine{};
    int sector = -1;
    int rows = 0;
    int highest = -1;
    int lastLine = 0;
    Beyond beyond;
    LineReader lines(text);
    for (Line line; lines.next(line);) {
        const std::string_view content = trimmed(withoutComment(line.text));
        if (content.empty())
            continue;
        lastLine = line.number;
        const int header = parseHeader(content);
        if (sector < 0 || rows == blocksInSector(sector)) {
            if (header == NoHeader)
                return failed(messages::fill(messages::mctNoHeader, line.number));
            if (header == OutOfRange)
                return failed(messages::fill(messages::mctSectorRange, line.number));
            if (headerLine[header] != 0) {
                return failed(messages::fill(messages::mctSectorTwice,
                                             line.number,
                                             header,
                                             headerLine[header]));
            }
            headerLine[header] = line.number;
            sector = header;
            rows = 0;
            highest = std::max(highest, sector);
            continue;
        }
        // A header too early is the more useful thing to say.
        if (header != NoHeader) {
            return failed(messages::fill(messages::mctShortSector,
                                         line.number,
                                         sector,
                                         rows,
                                         blocksInSector(sector)));
        }
        const int column = int(content.data() - line.text.data());
        if (content.size() != 2 * cardlayout::BlockSize) {
            if (const int bad = badColumn(content, column))
                return failed(messages::fill(messages::mctBlockCharacter, line.number, bad));
            return failed(messages::fill(messages::mctBlockLength, line.number, content.size()));
        }
        if (const int bad = badColumn(content, column))
            return failed(messages::fill(messages::mctBlockCharacter, line.number, bad));
        // A byte with a '-' in either digit is unknown, as the tool shows it.
        Block block{};
        Mask mask = 0;
        for (int i = 0; i < cardlayout::BlockSize; ++i) {
            const int high = hex::digitValue(content[2 * i]);
            const int low = hex::digitValue(content[2 * i + 1]);
            if (high < 0 || low < 0)
                continue;
            block[i] = std::uint8_t(high << 4 | low);
            mask |= Mask(1u << i);
        }
        if (sector < cardlayout::SectorCount)
            image.setBlock(cardlayout::blockOf(sector, rows), block, mask);
        else
            keepBeyond(beyond, firstBlockOf(sector) + rows, block, mask);
        ++rows;
    }
    if (sector < 0)
        return failed(std::string(messages::mctNoSector));
    if (rows < blocksInSector(sector)) {
        return failed(messages::fill(messages::mctEndsInSector,
                                     lastLine,
                                     sector,
                                     rows,
                                     blocksInSector(sector)));
    }
    ReadResult result;
    if (highest >= cardlayout::SectorCount)
        result.notes.push_back(messages::fill(messages::moreSectorsNote, highest));
    result.image = image;
    // The sectors the file does not give are unknown, up to the card's last.
    if (beyond.sectors > 0) {
        const std::size_t count = std::size_t(blocksOfCard(beyond.sectors) - cardlayout::BlockCount);
        beyond.blocks.resize(count);
        beyond.masks.resize(count);
    }
    result.beyond = std::move(beyond);
    return result;
}

std::string writeMct(const Image &image)
{
    std::string out;
    for (int sector = 0; sector < cardlayout::SectorCount; ++sector) {
        out += "+Sector: " + std::to_string(sector) + '\n';
        for (int row = 0; row < cardlayout::BlocksPerSector; ++row) {
            const int index = cardlayout::blockOf(sector, row);
            const Block &block = image.block(index);
            for (int i = 0; i < cardlayout::BlockSize; ++i) {
                if (image.knownMask(index) >> i & 1)
                    hex::append(out, &block[i], 1);
                else
                    out.append(2, UnknownDigit);
            }
            out += '\n';
        }
    }
    return out;
}

} // namespace mifare::cardfile::forms
