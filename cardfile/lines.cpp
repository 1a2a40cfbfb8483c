#include "cardfile/lines.h"

#include <algorithm>

namespace mifare::cardfile {

namespace {
constexpr std::string_view Bom = "\xEF\xBB\xBF";
constexpr std::string_view Blanks = " \t\r\n\v\f";
} // namespace

std::string_view withoutBom(std::string_view text)
{
    return startsWith(text, Bom) ? text.substr(Bom.size()) : text;
}

LineReader::LineReader(std::string_view text)
    : m_text(withoutBom(text))
{}

bool LineReader::next(Line &line)
{
    if (m_pos >= m_text.size())
        return false;
    const std::size_t end = std::min(m_text.find_first_of("\r\n", m_pos), m_text.size());
    line = {m_text.substr(m_pos, end - m_pos), ++m_number};
    // CRLF is one line end, CR or LF alone another.
    m_pos = m_text.substr(end, 2) == "\r\n" ? end + 2 : std::min(end + 1, m_text.size());
    return true;
}

std::string_view trimmed(std::string_view text)
{
    const std::size_t begin = text.find_first_not_of(Blanks);
    if (begin == std::string_view::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(Blanks) - begin + 1);
}

std::string_view withoutComment(std::string_view text)
{
    return text.substr(0, text.find('#'));
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

int decimalOf(std::string_view digits, bool leadingZero)
{
    if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != digits.npos
        || (!leadingZero && digits.size() > 1 && digits[0] == '0')) {
        return -1;
    }
    int number = 0;
    for (const char digit : digits)
        number = number * 10 + (digit - '0');
    return number;
}

bool looksLikeText(std::string_view bytes)
{
    return std::none_of(bytes.begin(), bytes.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && Blanks.find(c) == std::string_view::npos) || byte == 0x7F;
    });
}

bool isUtf8(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        if (lead < 0x80)
            length = 1;
        else if (lead >= 0xC2 && lead < 0xE0)
            length = 2;
        else if (lead >= 0xE0 && lead < 0xF0)
            length = 3;
        else if (lead >= 0xF0 && lead < 0xF5)
            length = 4;
        if (length == 0 || i + length > bytes.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

} // namespace mifare::cardfile
