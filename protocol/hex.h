#pragma once

// Hexadecimal text, strict: two digits a byte, either case, first byte first, nothing between
// them. The one reader of hex pairs for the program's texts and for the card files.

#include <cstdint>
#include <string>
#include <string_view>

namespace mifare::hex {

// -1 for a character that is not a hexadecimal digit.
constexpr int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

constexpr bool isHex(std::string_view text)
{
    for (const char c : text) {
        if (digitValue(c) < 0)
            return false;
    }
    return true;
}

enum class Parse { Ok, WrongLength, BadPair };

// Exactly count pairs into bytes; pairs after the first bad one are not looked at, and bytes
// holds what was read before it.
constexpr Parse parse(std::string_view text, std::uint8_t *bytes, int count)
{
    if (count < 0 || text.size() != std::size_t(2 * count))
        return Parse::WrongLength;
    for (int i = 0; i < count; ++i) {
        const int high = digitValue(text[std::size_t(2 * i)]);
        const int low = digitValue(text[std::size_t(2 * i + 1)]);
        if (high < 0 || low < 0)
            return Parse::BadPair;
        bytes[i] = std::uint8_t(high << 4 | low);
    }
    return Parse::Ok;
}

// Upper-case digits, as the program writes every byte it shows.
inline void append(std::string &out, const std::uint8_t *bytes, int count)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    for (int i = 0; i < count; ++i) {
        out += Digits[bytes[i] >> 4];
        out += Digits[bytes[i] & 0xF];
    }
}

} // namespace mifare::hex
