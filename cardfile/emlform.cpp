#include "cardfile/forms.h"
#include "cardfile/lines.h"
#include "cardfile/messages.h"
#include "protocol/hex.h"

namespace mifare::cardfile::forms {

ReadResult readEml(std::string_view text, const ReadOptions &options)
{
    std::string bytes;
    std::size_t blocks = 0;
    LineReader lines(text);
    for (Line line; lines.next(line);) {
        const std::string_view content = trimmed(withoutComment(line.text));
        if (content.empty())
            continue;
        ++blocks;
        const int column = int(content.data() - line.text.data());
        for (std::size_t i = 0; i < content.size(); ++i) {
            if (hex::digitValue(content[i]) < 0) {
                return failed(
                        messages::fill(messages::emlBlockCharacter, line.number, column + i + 1));
            }
        }
        if (content.size() != 2 * cardlayout::BlockSize)
            return failed(messages::fill(messages::emlBlockLength, line.number, content.size()));
        // The blocks of the largest card: one more and the file is no card's.
        if (blocks > std::size_t(MaxBlocks))
            continue;
        std::uint8_t block[cardlayout::BlockSize];
        hex::parse(content, block, cardlayout::BlockSize);
        bytes.append(reinterpret_cast<const char *>(block), sizeof block);
    }
    if (blocks > std::size_t(MaxBlocks) || !cardSizeOf(bytes.size()))
        return failed(messages::fill(messages::emlBlockCount, blocks));
    return readBinary(bytes, options);
}

std::string writeEml(const Image &image)
{
    const std::string bytes = binaryBytes(image);
    std::string out;
    for (std::size_t offset = 0; offset < bytes.size(); offset += cardlayout::BlockSize) {
        hex::append(out,
                    reinterpret_cast<const std::uint8_t *>(bytes.data() + offset),
                    cardlayout::BlockSize);
        out += '\n';
    }
    return out;
}

} // namespace mifare::cardfile::forms
