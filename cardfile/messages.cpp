#include "cardfile/messages.h"

#include <cerrno>
#include <cstring>

namespace mifare::cardfile::messages {

namespace {
// Enough to recognise what was found; a file can hold anything, at any length.
constexpr std::size_t QuotedMax = 40;

struct Reason
{
    int error;
    std::string_view text;
};
const Reason reasons[] = {
        {ENOSPC, "磁盘空间不足"},
#ifdef EDQUOT
        {EDQUOT, "超出磁盘配额"},
#endif
        {EROFS, "文件系统为只读"},
        {EACCES, "没有权限"},
        {EPERM, "没有权限"},
        {ENOENT, "文件或文件夹不存在"},
        {EFBIG, "文件太大"},
        {EPIPE, "管道已关闭"},
};
} // namespace

std::string systemReason(int error)
{
    for (const Reason &reason : reasons) {
        if (reason.error == error)
            return std::string(reason.text);
    }
    return std::strerror(error);
}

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
