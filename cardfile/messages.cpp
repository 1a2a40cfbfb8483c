#include "cardfile/messages.h"

namespace mifare::cardfile::messages {

namespace {
// Enough to recognise what was found; a file can hold anything, at any length.
constexpr std::size_t QuotedMax = 40;
} // namespace

std::string detail::fill(std::string_view pattern, const std::string *pieces, int count)
{
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1'
            && pattern[i + 1] <= '9' && pattern[i + 1] - '1' < count) {
            out += pieces[pattern[i + 1] - '1'];
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

std::string quoted(std::string_view text)
{
    bool cut = false;
    if (text.size() > QuotedMax) {
        std::size_t end = QuotedMax;
        // Not inside a UTF-8 sequence: its continuation bytes are 10xxxxxx.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        text = text.substr(0, end);
        cut = true;
    }
    std::string out = "“";
    for (const char c : text) {
        // The message may end up on a terminal: no control character of the file reaches it.
        const auto byte = static_cast<unsigned char>(c);
        out += byte < 0x20 || byte == 0x7F ? '?' : c;
    }
    return out + (cut ? "…”" : "”");
}

} // namespace mifare::cardfile::messages
