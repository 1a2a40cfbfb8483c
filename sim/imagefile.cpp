/*
 * Turns image files into blocks and a card's memory into an image file. load picks the form by
 * file extension, reads the whole file and passes it to fromBinary or fromText; both give either a
 * complete result or nothing and an error, to which load adds the path. saveBinary takes the
 * blocks through Card::block(), past the access conditions, so the keys are written as stored.
 */
#include "imagefile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace mifare::sim::imagefile {

namespace {

constexpr std::size_t BinarySize = cardlayout::BlockCount * cardlayout::BlockSize;

// Only the text is lowered, so the suffix must be given in lower case: "CARD.MFD" ends with
// ".mfd".
bool endsWith(const std::string &text, const std::string &suffix)
{
    if (text.size() < suffix.size())
        return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const char c = text[text.size() - suffix.size() + i];
        // tolower is undefined for negative values, which a plain char above 7F can be.
        if (std::tolower(static_cast<unsigned char>(c)) != suffix[i])
            return false;
    }
    return true;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string trimmed(const std::string &line)
{
    // The file is opened in binary mode, so lines with Windows endings still carry their \r.
    const auto begin = line.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return {};
    return line.substr(begin, line.find_last_not_of(" \t\r") - begin + 1);
}

std::string atLine(std::size_t line, const std::string &what)
{
    return "line " + std::to_string(line) + ": " + what;
}

std::optional<Blocks> fromBinary(const std::string &bytes, std::string &error)
{
    if (bytes.size() != BinarySize) {
        error = bytes.size() < BinarySize
                        ? "the file ends at offset " + std::to_string(bytes.size())
                                  + ", a binary image has 1024 bytes"
                        : "more than 1024 bytes, from offset 1024 on";
        return std::nullopt;
    }
    Blocks blocks;
    for (int index = 0; index < cardlayout::BlockCount; ++index) {
        Block block{};
        std::memcpy(block.data(), bytes.data() + index * cardlayout::BlockSize, block.size());
        blocks[index] = block;
    }
    return blocks;
}

// Walks the lines with two variables: sector is the last one announced, rows the number of its
// lines read. A full count means a header must come next, and starting with a full count demands
// one at the top.
std::optional<Blocks> fromText(const std::string &text, std::string &error)
{
    Blocks blocks;
    std::istringstream in(text);
    std::string raw;
    std::size_t lineNumber = 0;
    int sector = -1;
    int rows = cardlayout::BlocksPerSector;
    while (std::getline(in, raw)) {
        ++lineNumber;
        const std::string line = trimmed(raw);
        // Blank lines may stand anywhere, but they are counted, so that errors name the line an
        // editor shows.
        if (line.empty())
            continue;
        if (rows == cardlayout::BlocksPerSector) {
            const std::string prefix = "+Sector:";
            const std::string number = line.rfind(prefix, 0) == 0
                                               ? trimmed(line.substr(prefix.size()))
                                               : std::string();
            // Digits only, and two at most, so stoi can neither throw nor overflow.
            if (number.empty() || number.size() > 2
                || number.find_first_not_of("0123456789") != std::string::npos) {
                error = atLine(lineNumber, "expected \"+Sector: N\"");
                return std::nullopt;
            }
            const int next = std::stoi(number);
            // Sectors must ascend, which also rules out duplicates. Gaps are fine: 0 followed by 5
            // leaves sectors 1 to 4 unknown.
            if (next >= cardlayout::SectorCount || next <= sector) {
                error = atLine(lineNumber, "sector " + number + " is out of range or out of order");
                return std::nullopt;
            }
            sector = next;
            rows = 0;
            continue;
        }
        // This also catches a header that comes too early, as it is never 32 characters long.
        if (line.size() != 2 * cardlayout::BlockSize) {
            error = atLine(lineNumber, "expected 32 hex digits or 32 '-'");
            return std::nullopt;
        }
        // The row is counted before the dashes are looked at, so an unknown block still takes its
        // place in the sector.
        const int index = cardlayout::blockOf(sector, rows++);
        if (line.find_first_not_of('-') == std::string::npos)
            continue;
        Block block{};
        for (std::size_t i = 0; i < block.size(); ++i) {
            const int high = hexDigit(line[2 * i]);
            const int low = hexDigit(line[2 * i + 1]);
            // A dash is no hex digit, so a line mixing dashes and digits is refused.
            if (high < 0 || low < 0) {
                error = atLine(lineNumber, "expected 32 hex digits or 32 '-'");
                return std::nullopt;
            }
            block[i] = static_cast<std::uint8_t>(high << 4 | low);
        }
        blocks[index] = block;
    }
    if (sector < 0) {
        error = "no \"+Sector: N\" line";
        return std::nullopt;
    }
    // Only the last sector can be short here; an earlier one has already failed on the next
    // header.
    if (rows < cardlayout::BlocksPerSector) {
        error = atLine(lineNumber, "sector " + std::to_string(sector) + " has fewer than 4 blocks");
        return std::nullopt;
    }
    return blocks;
}

} // namespace

std::optional<Blocks> load(const std::string &path, std::string &error)
{
    const bool binary = endsWith(path, ".mfd") || endsWith(path, ".bin");
    if (!binary && !endsWith(path, ".mct")) {
        error = path + ": not an image (.mfd, .bin or .mct)";
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // Read untranslated, so offsets in a binary image are those of the file.
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::optional<Blocks> blocks = binary ? fromBinary(bytes, error) : fromText(bytes, error);
    if (!blocks)
        error = path + ": " + error;
    return blocks;
}

bool saveBinary(const std::string &path, const Card &card, std::string &error)
{
    // Written aside and renamed, so that whoever waits for the file never reads half of it.
    const std::string partial = path + ".part";
    // The partial file lies beside the target, so the rename stays within one directory.
    std::FILE *out = std::fopen(partial.c_str(), "wb");
    if (!out) {
        error = partial + ": " + std::strerror(errno);
        return false;
    }
    bool ok = true;
    for (int index = 0; index < cardlayout::BlockCount && ok; ++index)
        ok = std::fwrite(card.block(index).data(), 1, cardlayout::BlockSize, out)
             == std::size_t(cardlayout::BlockSize);
    // fclose stands first so that it runs even after a failed write. It can fail itself, when the
    // last buffered bytes do not reach the disk.
    ok = std::fclose(out) == 0 && ok;
    if (!ok || std::rename(partial.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        // On failure the partial file goes, and nothing has been written to the target itself.
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

} // namespace mifare::sim::imagefile
