#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mifare::cardfile {

// A line of a text file and its number, counted from 1 as an editor counts it.
struct Line
{
    std::string_view text;
    int number = 0;
};

// The lines of a text one after the other, whichever of LF, CRLF or CR ends them (the tools of
// each system write their own), after a UTF-8 byte-order mark if there is one.
class LineReader
{
public:
    explicit LineReader(std::string_view text);
    // False after the last line.
    bool next(Line &line);

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
    int m_number = 0;
};
std::string_view withoutBom(std::string_view text);
// Blanks of either end away.
std::string_view trimmed(std::string_view text);
// The line up to a '#', which starts a comment.
std::string_view withoutComment(std::string_view text);
bool startsWith(std::string_view text, std::string_view prefix);

// A number of one to three decimal digits, as blocks and sectors are named; -1 for anything
// else, and for a leading zero unless allowed.
int decimalOf(std::string_view digits, bool leadingZero = true);
// -1 for anything but a hex digit, in either case.
// Plain text: no NUL and no control character but the blanks and line ends a text file has.
bool looksLikeText(std::string_view bytes);
bool isUtf8(std::string_view bytes);

} // namespace mifare::cardfile
