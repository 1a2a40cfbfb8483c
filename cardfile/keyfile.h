#pragma once

#include "cardfile/image.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Key files as the card tools share them. Each key is taken once, in the order of the file:
// every key costs an authentication or two on the card, and the same key twice buys nothing.
namespace mifare::cardfile {

struct KeysResult
{
    std::optional<std::vector<Key>> keys;
    // Why there are none: the line or the size, and what was expected.
    std::string error;
};

// One key of 12 hex digits a line; '#' starts a comment; blank lines do not count.
KeysResult parseKeyText(std::string_view text);
// By content and name: the text form; a binary key file of 6 bytes a key (all keys A, then all
// keys B); or a card image in any form this reader reads, for the keys its trailers know (in a
// binary image the zeros of an unknown key are no key).
KeysResult readKeys(std::string_view bytes, std::string_view name);

} // namespace mifare::cardfile
