#pragma once

#include "cardfile/image.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Key files as the card tools share them. Each key is taken once, in the order of the file:
// every key costs an authentication or two on the card, and the same key twice buys nothing.
namespace mifare::cardfile {

// The keys a file gives for one sector, where its form tells which sector a key is for.
struct SectorKeys
{
    std::optional<Key> keyA;
    std::optional<Key> keyB;

    bool operator==(const SectorKeys &other) const = default;
};

struct KeysResult
{
    std::optional<std::vector<Key>> keys;
    // Why there are none: the line or the size, and what was expected.
    std::string error;
    // Lines of a text that held no key, skipped as the other tools skip them: how many, and
    // the first of them by number.
    std::size_t skippedCount = 0;
    std::vector<int> skippedLines;
    // By sector, where the form says whose keys they are: a binary key file of a card's size
    // (all keys A, then all keys B) or a card image; empty otherwise.
    std::vector<SectorKeys> sectors;
};

// How many skipped lines a result names; the rest are counted.
inline constexpr std::size_t SkippedLinesNamed = 10;

// Keys that come in pieces of any size, as a dictionary too large to hold as text at once is
// read: one key of 12 hex digits a line ('#' starts a comment, blank lines do not count, a line
// that holds no key is skipped and counted), or 6 bytes a key.
class KeyStream
{
public:
    enum class Form { Text, Binary };

    explicit KeyStream(Form form);
    void feed(std::string_view piece);
    KeysResult finish();

private:
    void line(std::string_view text);
    void add(const std::uint8_t *bytes);

    Form m_form;
    // The end of the last piece, up to its last line end (text) or whole key (binary).
    std::string m_rest;
    bool m_started = false;
    int m_lineNumber = 0;
    std::size_t m_bytes = 0;
    // 48 bits a key, in the order read; the repeats go at the end.
    std::vector<std::uint64_t> m_keys;
    std::size_t m_skippedCount = 0;
    std::vector<int> m_skippedLines;
};

// One key of 12 hex digits a line; '#' starts a comment; blank lines do not count; a line that
// holds no key is skipped. A text with lines but no key at all is no key list.
KeysResult parseKeyText(std::string_view text);
// By content and name: the text form; a binary key file of 6 bytes a key (all keys A, then all
// keys B); or a card image in any form this reader reads, for the keys its trailers know (in a
// binary image the zeros of an unknown key are no key).
KeysResult readKeys(std::string_view bytes, std::string_view name);

// The text form: one key a line in upper-case hex, after a comment line when one is given.
std::string writeKeyText(const std::vector<Key> &keys, std::string_view comment = {});
// The binary key file of a card, as the other tools write it beside a dump: every sector's key
// A, then every sector's key B, 6 bytes each. The form cannot say "unknown": a key not known
// is written as zeros.
std::string writeKeyBinary(const std::vector<SectorKeys> &sectors);

} // namespace mifare::cardfile
